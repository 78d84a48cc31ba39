// Finding the frame a player shows at one moment, by decoding from the
// keyframe before it.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "reader/av_handles.h"
#include "reader/search/video_decoder.h"

namespace platform::reader {

// Bounds that keep a hostile file from making one search run long.
inline constexpr int kMaxSeekAttempts = 8;       // the last one decodes from the stream's start
inline constexpr int kMaxPacketsRead = 100000;   // over all attempts, packets of any stream
inline constexpr int kMaxDecodeFailures = 1000;  // packets or frames the decoder refused

// Finds the frame on screen at `target`, a timestamp in the stream's time
// base: the last frame whose time is at or before it, or the stream's first
// frame when the stream starts after it. Frames are taken in the order the
// decoder gives them, each at FFmpeg's best-effort timestamp (the
// presentation timestamp, or the decoding one where presentation timestamps
// go back more often); a frame without one, or whose time is not after the
// frame before it, follows that frame.
//
// Decodes from the keyframe before target. When what comes out of that
// keyframe starts after target (the seek landed late, or the frames shown
// before the keyframe need pictures from an earlier one), it seeks further
// back, up to kMaxSeekAttempts times. It stops as soon as the frame on screen
// is known: a frame after target comes out of the decoder, or the packets
// read show it (PacketTimeline, where their times are presentation times),
// in which case it ends the stream there and takes what the decoder holds.
// It lets the decoder drop frames nothing refers to while another frame is
// known to lie between them and target. A target beyond the end the
// container declares is first checked against the last GOP's packets,
// undecoded.
//
// Decoding from the stream's first packet begins there whatever the demuxer
// calls it. When that packet proves to be a whole intra picture, it and
// the frames shown after it are taken though the decoder would withhold
// them, being no IDR picture or recovery point (clean_start.h); when it
// does not, decoding begins at the first keyframe, as after any seek.
//
// A raw elementary stream (frame_count_clock.h) cannot be sought and carries
// no times of its own: it is decoded once from its first byte, each frame
// timed by its place in the decoder's output at the stream's frame rate.
//
// The decoder must be open for this stream; it is started, with threads
// suited to the distance from the first keyframe to target, when that
// keyframe is read, and is left in an unspecified state. Statuses: S_OK with the frame in *frame
// and the time it is shown at (as above, in the stream's time base) in *frame_time;
// S_FALSE and no frame when target is at or past the end of the last frame (its timestamp plus its
// duration) or the stream has no frames; E_ABORT when a bound above, the
// decoder's budget of pictures made (picture_budget.h) or the file's read
// budget (file_source.h) runs out; MEDIA_E_ENCRYPTED_STREAM when the stream's
// samples are encrypted;
// E_OUTOFMEMORY; or the demuxer's or decoder's failure.
//
// With `neighbours`, for frames whose fields may have to be told apart, it
// also keeps the frames shown just before and just after the one found:
// `before` only when it was decoded and its time runs up to the frame's,
// `after` when it came out of the decoder. The frame that may be the one
// before is then decoded even where nothing refers to it, and reading is
// cut short only once the packet of the frame before or after has been sent
// too, so that at least one of them comes out where there is one.
struct FrameNeighbours {
  FramePtr before;
  FramePtr after;
};
HRESULT FindFrameOnScreen(AVFormatContext& file, int stream_index, std::int64_t target,
                          VideoDecoder& decoder, FramePtr* frame, std::int64_t* frame_time,
                          FrameNeighbours* neighbours = nullptr);

}  // namespace platform::reader
