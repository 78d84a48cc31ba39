// Choosing the keyframe at or before a moment from the packets alone, for a
// picture that decoding stops at as soon as it has one.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// Seek attempts at most; the last one reads from the stream's start.
inline constexpr int kMaxKeyframeSeeks = 4;

// The time whose frame on screen is the keyframe's picture at `target` (both
// timestamps in the stream's time base): the presentation time of the last
// packet flagged a keyframe at or before target, among those read from where
// a seek at or before target lands (stepping back when the first keyframe
// read is after target). Packets are only read, never decoded: the frame on
// screen at that time, found by FindFrameOnScreen, is the keyframe's own
// picture, or, where the flag proves false, a whole picture decoded from an
// earlier one.
//
// *time is target itself where the packets cannot name such a keyframe: a
// stream timed by its frames' count (frame_count_clock.h) or whose packets
// carry no times, a target before the stream's first keyframe, or a target
// the packets do not show to lie before the end of the stream's last frame.
// The frame on screen at target is then the one to take.
//
// S_OK; E_ABORT when more than kMaxPacketsRead packets (frame_search.h) were
// read or the file's read budget ran out; E_OUTOFMEMORY; or the demuxer's
// failure. Leaves the demuxer anywhere.
HRESULT ChooseKeyframeTime(AVFormatContext& file, int stream_index, std::int64_t target,
                           std::int64_t* time);

}  // namespace platform::reader
