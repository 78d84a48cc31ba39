// How a decoded frame's colours are to be read.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace platform::reader {

struct ColourDetails {
  bool has_matrix = false;  // false for RGB and palette pictures
  int matrix = 0;           // an SWS_CS_* value
  bool full_range = false;  // samples span 0..max rather than the video range
};

// The frame's own matrix and range. A frame that names no matrix is read as
// players read it: BT.709 from 1280 wide or more than 576 high, else BT.601.
// A frame that names no range is full range only in the JPEG (yuvj) formats.
ColourDetails ColourDetailsOf(const AVFrame& frame);

// What, beyond its matrix and range, a frame's colours need to look on an SDR
// BT.709 display as a player shows them.
enum class DisplayMapping {
  kNone,          // SDR in BT.709 or BT.601 primaries, or undeclared ones
  kGamut,         // SDR in wider primaries: BT.2020, DCI-P3, Display P3
  kToneAndGamut,  // HDR: the PQ or HLG transfer, in whatever primaries
};

// Read from the frame's transfer characteristic and primaries.
DisplayMapping DisplayMappingOf(const AVFrame& frame);

// The matrix a frame that names none is read with, as an AVColorSpace: as
// ColourDetailsOf says, and BT.2020 for HDR, which is never anything else.
AVColorSpace AssumedColourSpace(const AVFrame& frame);

// The plain format a JPEG (yuvj) format stands for, whose range is then to be
// given apart; any other format as it is.
AVPixelFormat WithoutJpegRange(AVPixelFormat format);

}  // namespace platform::reader
