// How a decoded frame's colours are to be read.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace platform::media {

struct ColourDetails {
  bool has_matrix = false;  // false for RGB and palette pictures
  int matrix = 0;           // an SWS_CS_* value
  bool full_range = false;  // samples span 0..max rather than the video range
};

// The frame's own matrix and range. A frame that names no matrix is read as
// players read it: BT.709 from 1280 wide or more than 576 high, else BT.601.
// A frame that names no range is full range only in the JPEG (yuvj) formats.
ColourDetails ColourDetailsOf(const AVFrame& frame);

}  // namespace platform::media
