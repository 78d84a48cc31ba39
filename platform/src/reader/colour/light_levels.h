// How bright an HDR stream's content is said to be.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace platform::reader {

// The peak luminance the frame's metadata declares for the content, in
// cd/m²: the content light level's MaxCLL, else the mastering display's
// peak; 0 when it declares neither or only nonsense.
double DeclaredPeakNits(const AVFrame& frame);

// Gives the frame the stream's content light level and mastering display
// where the frame carries none: containers (MP4's clli and mdcv boxes,
// Matroska's colour elements) declare them once for the stream, where a
// decoder only passes on what the bitstream repeats. Throws std::bad_alloc.
void AttachStreamLightLevels(const AVStream& stream, AVFrame* frame);

}  // namespace platform::reader
