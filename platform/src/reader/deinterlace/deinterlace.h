// One progressive picture out of a frame whose two fields were taken at
// different moments.
#pragma once

#include "platform/types.h"
#include "reader/av_handles.h"

namespace platform::reader {

// The picture at the moment of the frame's first field in time (as a player
// shows the frame): that field's lines kept, the other field's lines filled
// in by FFmpeg's motion-adaptive deinterlacer bwdif, which takes them from
// the frames on either side where nothing moves and from the field itself
// where something does. `before` and `after` are the frames shown just
// before and just after this one, null where they were not decoded; one
// whose size or pixel format differs from the frame's is not used. With only
// `after`, it stands in for `before` too; with neither, the missing lines
// are interpolated within the field.
//
// Statuses: S_OK with the picture in *out, of the frame's size, format and
// colour properties; S_FALSE and no picture when the deinterlacer does not
// take the frame (a pixel format it lacks, a frame of fewer than three
// lines or columns) or fails other than for memory, in which case the
// woven frame is what is left to show; E_OUTOFMEMORY.
HRESULT DeinterlaceFrame(const AVFrame& frame, bool top_field_first, const AVFrame* before,
                         const AVFrame* after, FramePtr* out);

}  // namespace platform::reader
