/*
 * Copies a top-down picture pixel by pixel into a bottom-up bitmap, mirroring it first where asked
 * and then turning it clockwise.
 */
#include "media/frame/bitmap_orientation.h"

#include <cstring>

namespace platform::media {

namespace {

constexpr int kBytesPerPixel = 3;

struct Point {
  int x;
  int y;
};

// Where a source pixel lands in the upright picture.
Point Place(int x, int y, int width, int height, const PictureGeometry& geometry) {
  // Done in source coordinates, before the turn: mirrored after a quarter turn, the picture would
  // come out flipped along the other axis.
  if (geometry.mirrored) {
    x = width - 1 - x;
  }
  switch (geometry.rotation) {
    case 90:
      // In a source 4 wide and 2 high, (0, 0) lands at (1, 0), the top right corner of the upright
      // 2 by 4 picture.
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
                      const PictureGeometry& geometry, BYTE* bitmap) {
  const std::size_t stride = BitmapStride(geometry.width);
  for (int y = 0; y < height; ++y) {
    const BYTE* row = source + static_cast<std::size_t>(y) * source_stride;
    for (int x = 0; x < width; ++x) {
      const Point upright = Place(x, y, width, height, geometry);
      BYTE* target = bitmap + static_cast<std::size_t>(geometry.height - 1 - upright.y) * stride +
                     static_cast<std::size_t>(upright.x) * kBytesPerPixel;
      std::memcpy(target, row + static_cast<std::size_t>(x) * kBytesPerPixel, kBytesPerPixel);
    }
  }
}

}  // namespace platform::media
