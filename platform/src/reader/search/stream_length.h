// How long a video stream lasts on its own, and where it starts on the
// file's clock: what a share of "the video's length" is a share of.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// Packets and bytes one measurement reads at most: as many packets as a
// search may read (kMaxPacketsRead), and a slice of the smallest read budget
// (kMinBytesRead), so that measuring never leaves the search without the
// reads it needs.
inline constexpr int kMaxPacketsMeasured = 100000;
inline constexpr std::int64_t kMaxBytesMeasured = std::int64_t{64} << 20;

// A stream's extent: where its first frame is shown, in seconds from the
// start of the file as the frame search counts it (StartOfFile), and how long
// from there to the end of its last frame; a length of 0 when it is not known.
struct StreamExtent {
  double start_seconds = 0;
  double length_seconds = 0;
};

// Whether a duration, in its own units, is the value containers write for
// "not known": every bit of a 32-bit field set (MP4 headers of fragmented
// files that are still being written, or that never were finished).
bool IsPlaceholderDuration(std::int64_t duration);

// The same for the file's duration in microseconds, which FFmpeg has scaled
// from such a field in the container's own time scale (of at most a
// million units a second): so never for a duration of less than an hour
// and eleven minutes.
bool IsPlaceholderFileDuration(std::int64_t microseconds);

// The stream's duration in its time base when the container states one that
// can be trusted: positive, no placeholder, and not an estimate FFmpeg made
// from the file's size and bit rate; AV_NOPTS_VALUE otherwise.
std::int64_t DeclaredStreamDuration(const AVFormatContext& file, const AVStream& stream);

// The extent of the stream: for a video stream, its own, from its first frame
// to the end of its last, never the file's (another track, or the container,
// may last longer); for others, the stream's duration, else the file's.
//
// With `measure`, a video stream whose container states no trustworthy
// duration is measured from its packets' times, without decoding: a raw
// stream from its first byte (its frames are timed by their count), any
// other from its last keyframe to the end of the file. A measurement that
// would read more than kMaxPacketsMeasured packets or kMaxBytesMeasured
// bytes, or that fails, gives way to the file's duration (when it is no
// placeholder): the best that is known without one. Without `measure`, that
// duration is the answer at once and nothing is read, since a measurement
// of a Matroska file (whose streams never state a duration) costs a seek
// and up to kMaxBytesMeasured bytes that only a caller who needs the
// length should pay. Leaves the demuxer anywhere.
StreamExtent ExtentOf(AVFormatContext& file, int stream_index, bool measure);

}  // namespace platform::reader
