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

// Sets every colour code of a decoded frame that no enumerator of this
// FFmpeg names (primaries, transfer, matrix, range, chroma siting) to
// unspecified, so that the frame is read as if it declared none. Some
// decoders copy these codes from the bitstream unchecked (MPEG-2's sequence
// display extension, for one), and a value outside an enumeration's range
// must not be read as that enumeration. Every decoded frame passes here
// before anything reads its colours.
void ForgetUnnamedColourCodes(AVFrame& frame);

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
