#include "reader/geometry/bitmap_orientation.h"

#include <algorithm>
#include <cstring>

namespace platform::reader {

namespace {

constexpr int kBytesPerPixel = 3;
// Pixels a side of the tiles in which a turned picture is copied.
constexpr int kTile = 32;

struct Point {
  int x;
  int y;
};

// Where a source pixel lands in the upright picture.
Point Place(int x, int y, int width, int height, const picture::PictureGeometry& geometry) {
  if (geometry.mirrored) {
    x = width - 1 - x;
  }
  switch (geometry.rotation) {
    case 90:
      return {height - 1 - y, x};
    case 180:
      return {width - 1 - x, height - 1 - y};
    case 270:
      return {y, width - 1 - x};
    default:
      return {x, y};
  }
}

}  // namespace

void OrientIntoBitmap(const BYTE* source, int width, int height, std::size_t source_stride,
                      const picture::PictureGeometry& geometry, BYTE* bitmap) {
  const std::size_t stride = picture::BitmapStride(geometry.width);
  if (geometry.rotation == 0 && !geometry.mirrored) {
    // Upright already: the rows go in the opposite order, whole.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * kBytesPerPixel;
    for (int y = 0; y < height; ++y) {
      std::memcpy(bitmap + static_cast<std::size_t>(height - 1 - y) * stride,
                  source + static_cast<std::size_t>(y) * source_stride, row_bytes);
    }
    return;
  }
  // Along a source row the target moves by a fixed step: a pixel sideways,
  // or a row up or down, backwards where the picture is mirrored. Tiles keep
  // the rows written to (for quarter turns, one per source column) in cache.
  const auto Offset = [&](int x, int y) {
    const Point upright = Place(x, y, width, height, geometry);
    return static_cast<std::ptrdiff_t>(geometry.height - 1 - upright.y) *
               static_cast<std::ptrdiff_t>(stride) +
           static_cast<std::ptrdiff_t>(upright.x) * kBytesPerPixel;
  };
  const std::ptrdiff_t step = width > 1 ? Offset(1, 0) - Offset(0, 0) : 0;
  for (int tile_y = 0; tile_y < height; tile_y += kTile) {
    for (int tile_x = 0; tile_x < width; tile_x += kTile) {
      const int end_x = std::min(tile_x + kTile, width);
      for (int y = tile_y; y < std::min(tile_y + kTile, height); ++y) {
        const BYTE* row = source + static_cast<std::size_t>(y) * source_stride;
        const std::ptrdiff_t start = Offset(tile_x, y);
        for (int x = tile_x; x < end_x; ++x) {
          std::memcpy(bitmap + start + (x - tile_x) * step,
                      row + static_cast<std::size_t>(x) * kBytesPerPixel, kBytesPerPixel);
        }
      }
    }
  }
}

}  // namespace platform::reader
