// Times for the frames of streams that carry none: raw elementary streams
// (Annex B H.264 and HEVC, MPEG-4 Part 2) have no container to time them,
// cannot be sought, and FFmpeg and players show their frames one after
// another at the rate the stream declares (or FFmpeg's default), from 0.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// Whether the file is such a stream, whose frames are timed by their count.
bool IsTimedByFrameCount(const AVFormatContext& file);

// The time of the Nth frame given out by the decoder from the stream's
// start: the file's start plus N frame periods, in the stream's time base,
// rounded up so that it compares with a whole-tick moment as the exact time
// would.
class FrameCountClock {
 public:
  FrameCountClock(const AVFormatContext& file, const AVStream& stream);

  std::int64_t TimeOf(std::int64_t index) const;
  // How long each frame is shown, in the stream's time base.
  std::int64_t Period() const { return TimeOf(1) - TimeOf(0); }

 private:
  std::int64_t origin_;
  AVRational frame_period_;
  AVRational time_base_;
};

// Puts the demuxer at the first byte of the stream, where a raw stream's
// first frame starts. S_OK or the demuxer's failure.
HRESULT SeekToFirstByte(AVFormatContext& file, int stream_index);

}  // namespace platform::reader
