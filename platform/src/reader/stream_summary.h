// What the reader reports of one stream: the wire's record, taken where the
// file is read, so that the tool never sees the demuxer.
#pragma once

#include "reader/av_handles.h"
#include "wire/records.h"

namespace platform::reader {

// Describes the stream of `file`: its kind, extent (ExtentOf, which with
// `measure_length` may read packets of a video stream and leaves the
// demuxer anywhere), frame rate, picture (DescribePicture) and what its
// media type is made of (the codec's four-character code in the RIFF
// tables, else the container's own tag; whether its pictures all stand
// alone; its bit rate, coded size and bits per pixel, 24 when the container
// does not say).
wire::Stream SummarizeStream(AVFormatContext& file, const AVStream& stream, bool measure_length);

}  // namespace platform::reader
