// Putting the demuxer at a keyframe of one stream.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// Seeks to the stream's last keyframe at or before `point` (a timestamp in
// its time base), or, where the format refuses that time, to the stream's
// start. Formats without an index (MPEG-TS) land on the last packet at or
// before the point, which may be after a keyframe: the reader must skip to
// the next keyframe. S_OK or the demuxer's failure.
HRESULT SeekAtOrBefore(AVFormatContext& file, int stream_index, std::int64_t point);

// Seeks to the stream's first keyframe. S_OK or the demuxer's failure.
HRESULT SeekToStreamStart(AVFormatContext& file, int stream_index);

// a + b, held at the ends of the 64-bit range instead of wrapping.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace platform::reader
