// What FFmpeg may do with a file from a stranger: which demuxers may read it,
// how much of it they may examine, and that nothing inside it can make them
// open another file or address.
#pragma once

#include <cstdint>

#include "reader/allowed_demuxers.h"
#include "reader/av_handles.h"
#include "wire/records.h"

namespace platform::reader {

// kAllowedDemuxers (allowed_demuxers.h) lists the demuxers that may read
// a file: ordinary containers, raw elementary streams and plain audio files,
// each of which reads only the stream it is given. It is generated from
// media.policy, which says why each one is there and what is left out.

// Bytes examined to recognise the format.
inline constexpr unsigned kFormatProbeBytes = 1 << 20;
// A guess below this probe score is refused rather than trusted: FFmpeg
// itself calls such a match a possible misdetection (AVPROBE_SCORE_RETRY).
inline constexpr int kMinimumProbeScore = AVPROBE_SCORE_RETRY + 1;
// Bounds of the search for the streams' parameters.
inline constexpr std::int64_t kStreamProbeBytes = 5'000'000;
inline constexpr std::int64_t kStreamAnalyzeMicroseconds = 5 * AV_TIME_BASE;
inline constexpr int kMaxProbePackets = 2500;
// As many as the wire carries.
inline constexpr int kMaxStreams = static_cast<int>(wire::kMaxStreams);

// Whether the probed format is one of kAllowedDemuxers.
bool IsAllowedDemuxer(const AVInputFormat& format);

// Confines a format context before it is opened: every nested open is
// refused, no protocol is allowed, only kAllowedDemuxers may run, probing is
// bounded. 0 or an FFmpeg error code.
int ConfineFormatContext(AVFormatContext& context);

// Demuxer options that switch off what the allowed demuxers could otherwise
// be asked to follow (QuickTime data references). The caller frees the
// dictionary. 0 or an FFmpeg error code.
int ConfinedDemuxerOptions(AVDictionary** options);

}  // namespace platform::reader
