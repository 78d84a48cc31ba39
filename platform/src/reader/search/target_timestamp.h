// Turning "seconds from the start of the file" into a stream's own
// timestamps, exactly: no rounding decides which frame is on screen.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::reader {

// A moment on one stream's clock: timestamp × time_base seconds.
struct StreamTime {
  std::int64_t timestamp = 0;
  AVRational time_base{0, 1};
};

// Seeks beyond this many seconds are past the end of any real file; they are
// also where the exact arithmetic below stops being exact.
inline constexpr double kMaxSeekSeconds = 1e12;

// Where the file starts as a player counts it: the start FFmpeg gives the
// file (AVFormatContext.start_time, set when the streams were probed: the
// earliest start of the streams other than subtitles and data, or the
// earliest subtitle or data start when it lies less than a second before
// that one), taken exactly from the stream it came from; in microseconds
// when no stream's start rounds to it; zero when the file has none.
StreamTime StartOfFile(const AVFormatContext& file);

// The largest timestamp t of time_base with t × time_base <= start + seconds,
// computed exactly, so a frame whose time equals the moment counts as shown.
// Requires 0 <= seconds <= kMaxSeekSeconds and positive time bases; saturates
// at the ends of the 64-bit range.
std::int64_t LastTimestampAtOrBefore(const StreamTime& start, double seconds, AVRational time_base);

// The other way: how long after `start` a timestamp of time_base is, in
// seconds, to the nearest double; 0 for a time before the start, at most
// kMaxSeekSeconds. Requires positive time bases.
double SecondsAfterStart(const StreamTime& start, std::int64_t timestamp, AVRational time_base);

}  // namespace platform::reader
