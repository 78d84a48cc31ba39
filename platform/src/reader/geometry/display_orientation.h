// How a stream's display matrix asks for its pictures to be shown.
#pragma once

#include <cstdint>

namespace platform::reader {

struct Orientation {
  int rotation = 0;       // clockwise degrees: 0, 90, 180 or 270
  bool mirrored = false;  // flipped left to right before turning
};

// The quarter turn, with or without a mirror, that the matrix's linear part
// comes closest to (players show only these eight). A matrix without a
// usable linear part gives the identity. Translation and scale are ignored.
Orientation OrientationFromDisplayMatrix(const std::int32_t matrix[9]);

}  // namespace platform::reader
