// What the reader reports about one stream of an opened file.
#pragma once

#include "platform/types.h"
#include "reader/av_handles.h"
#include "wire/records.h"

namespace platform::reader {

// A stream of moving pictures: the one definition the detector, the picture
// description and the grab share. Cover art and other attached pictures are
// stored as one-picture video streams, but a still-picture grabber must never
// take an album cover for the video, so they do not count.
bool IsVideoStream(const AVStream& stream);

// What the stream holds: video (IsVideoStream), audio, subtitles (text), or
// anything else (attached pictures, data, attachments).
wire::StreamKind StreamKindOf(const AVStream& stream);

// The stream's frame rate: its average rate, else the rate its timestamps
// suggest (r_frame_rate); {0, 1} when neither is known. The average comes
// first because what is built on it (AvgTimePerFrame, the time a frame is
// shown) is an average: on variable-rate video r_frame_rate can be well
// above the real rate, and FFmpeg's own guess (av_guess_frame_rate) keeps it
// unless it is over 210 with an average under 70.
AVRational FrameRateRational(const AVStream& stream);

// Frames per second of a video stream, from FrameRateRational; 0 when not
// known.
double FrameRateOf(const AVStream& stream);

// The time one frame is shown, in 100-nanosecond units, rounded; 0 when the
// frame rate is not known.
std::int64_t FrameTimeOf(const AVStream& stream);

}  // namespace platform::reader
