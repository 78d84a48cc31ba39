// Taking the frame on screen at a moment out of a video stream, as an
// upright 24-bit bitmap.
#pragma once

#include <cstddef>

#include "picture/geometry.h"
#include "platform/types.h"
#include "reader/av_handles.h"

namespace platform::reader {

// The upright geometry of the stream's pictures as a player shows them, from
// its coded size, sample aspect ratio and display matrix: a picture of
// non-square pixels is as high as it is coded and as wide as its display
// aspect ratio makes it (an even count of pixels), then turned. Statuses:
// S_OK; VFW_E_INVALIDMEDIATYPE for a stream that is not video or whose size
// is zero or beyond the bounds of picture/limits.h, checked before anything
// is allocated; MEDIA_E_ENCRYPTED_STREAM and MEDIA_E_DOLBY_VISION_ONLY as
// ExtractFrameAt says.
HRESULT DescribePicture(const AVStream& stream, picture::PictureGeometry* geometry);

// Decodes the frame on screen at `seconds`, counted from the start of the
// file, and stores it in bitmap[0, BitmapBytes(geometry)) as a bottom-up
// 24-bit BGR bitmap of the geometry's size; `capacity` is what bitmap holds.
// S_OK with a frame; S_FALSE when no frame is on screen then (at or past the
// end of the last one); a failure status when the stream cannot be decoded.
// Seeks and reads in `file`, which stays open and owned by the caller.
//
// The moment counts from the start of the file as a player counts it: the
// earliest start among its audio and video streams. The frame on screen is
// the last one in presentation order whose timestamp (the decoder's best
// guess where it has none) is at or before the moment, compared exactly in
// the stream's time base; the first frame when the video starts later. A
// frame whose size differs from the geometry's is scaled to it.
//
// Failure statuses: E_INVALIDARG for a negative or NaN time, a stream index
// out of range or a geometry DescribePicture cannot have given;
// VFW_E_INVALIDMEDIATYPE for a stream that is not video, a frame beyond the
// size bounds or in a pixel format that cannot be converted;
// VFW_E_UNSUPPORTED_STREAM when no decoder is installed for the codec;
// MEDIA_E_ENCRYPTED_STREAM when the stream is encrypted (DescribePicture
// refuses it too where the headers say so); MEDIA_E_DOLBY_VISION_ONLY for
// Dolby Vision without a compatible base layer (dolby_vision.h), refused by
// DescribePicture too;
// E_ABORT when the search reached one of its bounds (frame_search.h);
// E_OUTOFMEMORY (also for a capacity below the bitmap's bytes); otherwise the
// demuxer's or decoder's error through StatusFromAvError. The bitmap's bytes
// are unspecified unless the status is S_OK.
HRESULT ExtractFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                       const picture::PictureGeometry& geometry, BYTE* bitmap,
                       std::size_t capacity);

// Which frame ExtractChosenFrameAt takes at its moment.
enum class FrameChoice {
  kOnScreen,  // the frame on screen then, as ExtractFrameAt takes it
  // The keyframe at or before then, as decoding from it shows it: the frame
  // on screen at the time ChooseKeyframeTime (keyframe_search.h) gives, for
  // a poster that costs decoding a keyframe rather than its whole GOP.
  kKeyframe,
};

// ExtractFrameAt for the frame `choice` names, with its statuses; with S_OK,
// *frame_seconds is when the frame taken is shown, counted as `seconds` is
// (the first frame's time where the video starts later; never below 0),
// and 0 otherwise.
HRESULT ExtractChosenFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                             FrameChoice choice, const picture::PictureGeometry& geometry,
                             BYTE* bitmap, std::size_t capacity, double* frame_seconds);

}  // namespace platform::reader
