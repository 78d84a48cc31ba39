/*
 * Sizes the 24-bit bitmap of an upright picture and checks the geometry it is sized from.
 */
#include "picture/geometry.h"

#include <cstdint>

#include "picture/limits.h"
#include "platform/directshow.h"

namespace platform::picture {

namespace {

constexpr std::uint64_t kRgb24Bits = 24;

}  // namespace

std::size_t BitmapStride(int width) {
  return static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(width), kRgb24Bits));
}

// Needs a valid geometry, as a negative height would turn into a huge count. At 5 by 2, rows of 15
// bytes pad to 16, giving 32.
std::size_t BitmapBytes(const PictureGeometry& geometry) {
  return BitmapStride(geometry.width) * static_cast<std::size_t>(geometry.height);
}

bool IsValidGeometry(const PictureGeometry& geometry) {
  return IsPlausiblePictureSize(geometry.width, geometry.height) &&
         (geometry.rotation == 0 || geometry.rotation == 90 || geometry.rotation == 180 ||
          geometry.rotation == 270);
}

}  // namespace platform::picture
