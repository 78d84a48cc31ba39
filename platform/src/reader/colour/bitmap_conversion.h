// A decoded frame as the upright 24-bit bitmap a player would show.
#pragma once

#include <vector>

#include "reader/av_handles.h"
#include "reader/search/frame_source.h"

namespace platform::reader {

// Converts the frame to bottom-up BGR in bitmap (BitmapBytes(geometry) bytes,
// every one of them written, row padding zeroed), as an SDR BT.709 display
// shows it: SDR BT.709 and BT.601 frames through their colour matrix and
// range alone; HDR and wide-gamut frames tone- and gamut-mapped
// (sdr_display_conversion.h). Scaled to the geometry's size when the frame's
// own size differs from it (non-square pixels, or a frame of another size
// than the stream's), then mirrored and turned upright. Statuses: S_OK;
// VFW_E_INVALIDMEDIATYPE for a frame beyond the size bounds or in a pixel
// format that cannot be converted; E_OUTOFMEMORY; E_FAIL when the converter
// fails. Throws std::bad_alloc.
HRESULT ConvertToBitmap(const AVFrame& frame, const picture::PictureGeometry& geometry,
                        BYTE* bitmap);

}  // namespace platform::reader
