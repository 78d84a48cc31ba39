// The upright picture a video stream shows, and the 24-bit bitmap that holds
// it: what the reader makes and the tool receives, so known to both.
#pragma once

#include <cstddef>

namespace platform::picture {

// The picture a video stream shows, as a player presents it.
struct PictureGeometry {
  int width = 0;          // of the upright picture
  int height = 0;         // of the upright picture
  int rotation = 0;       // clockwise degrees that turn a decoded picture upright: 0, 90, 180, 270
  bool mirrored = false;  // flipped left to right before turning
};

// Bytes in one row of a 24-bit bitmap of this width: padded to 4.
std::size_t BitmapStride(int width);

// Bytes of the whole bitmap of the geometry's upright size.
std::size_t BitmapBytes(const PictureGeometry& geometry);

// Whether the geometry is one a stream can have: a plausible size (limits.h)
// and a quarter turn. Its bitmap is then at most kMaxBitmapBytes.
bool IsValidGeometry(const PictureGeometry& geometry);

}  // namespace platform::picture
