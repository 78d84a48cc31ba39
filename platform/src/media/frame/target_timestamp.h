// Turning "seconds from the start of the file" into a stream's own
// timestamps, exactly: no rounding decides which frame is on screen.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::media {

// A moment on one stream's clock: timestamp × time_base seconds.
struct StreamTime {
  std::int64_t timestamp = 0;
  AVRational time_base{0, 1};
};

// Seeks beyond this many seconds are past the end of any real file; they are
// also where the exact arithmetic below stops being exact.
inline constexpr double kMaxSeekSeconds = 1e12;

// Where the file starts as a player counts it: the earliest start time among
// its audio and video streams (cover pictures aside), compared exactly; the
// container's own start time when no such stream has one; else zero.
StreamTime StartOfFile(const AVFormatContext& file);

// The largest timestamp t of time_base with t × time_base <= start + seconds,
// computed exactly, so a frame whose time equals the moment counts as shown.
// Requires 0 <= seconds <= kMaxSeekSeconds and positive time bases; saturates
// at the ends of the 64-bit range.
std::int64_t LastTimestampAtOrBefore(const StreamTime& start, double seconds, AVRational time_base);

}  // namespace platform::media
