// Turning a converted picture upright inside the bitmap.
#pragma once

#include <cstddef>

#include "reader/search/frame_source.h"

namespace platform::reader {

// Copies a top-down BGR picture of width × height pixels (rows of
// source_stride bytes) into a bottom-up bitmap of the geometry's size (rows of
// BitmapStride bytes), mirrored and then turned as the geometry says. The
// picture's size must be the geometry's before turning: swapped for quarter
// turns.
void OrientIntoBitmap(const BYTE* source, int width, int height, std::size_t source_stride,
                      const picture::PictureGeometry& geometry, BYTE* bitmap);

}  // namespace platform::reader
