// A decoded frame as the upright 24-bit bitmap a player would show.
#pragma once

#include <vector>

#include "media/av_handles.h"
#include "media/frame/frame_source.h"

namespace platform::media {

// Converts the frame to bottom-up BGR in bitmap (BitmapBytes(geometry) bytes,
// every one of them written, row padding zeroed), honouring the frame's colour matrix and
// range, scaled to the geometry's size when the frame's own size differs
// from it, then mirrored and turned upright. Statuses: S_OK;
// VFW_E_INVALIDMEDIATYPE for a frame beyond the size bounds or in a pixel
// format that cannot be converted; E_OUTOFMEMORY; E_FAIL when the converter
// fails. Throws std::bad_alloc.
HRESULT ConvertToBitmap(const AVFrame& frame, const PictureGeometry& geometry, BYTE* bitmap);

}  // namespace platform::media
