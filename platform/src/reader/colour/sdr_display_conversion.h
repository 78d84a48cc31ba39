// HDR and wide-gamut frames as an SDR BT.709 display shows them.
#pragma once

#include "reader/av_handles.h"
#include "reader/search/frame_source.h"

namespace platform::reader {

// Whether ConvertForSdrDisplay reads the frame's pixel format: planar YUV or
// RGB of 8 to 16 bits a sample, in the machine's byte order. Decoders of HDR
// video give these; others go the ordinary way, with their matrix and range.
bool CanConvertForSdrDisplay(const AVFrame& frame);

// Converts a frame whose DisplayMappingOf is not kNone into bitmap, laid out
// as ConvertToBitmap lays it out, scaled to width × height (its size before
// turning). Through zimg: from the frame's matrix, range, chroma siting,
// transfer and primaries to linear BT.709 light, with HLG's reference OOTF;
// HDR luminance rolled off by BT.2390's curve from the declared peak (else
// the frame's own); colours outside BT.709 compressed towards their grey
// (gamut_mapping.h); then the BT.709 display transfer (BT.1886), dithered to
// 8 bits. Statuses: S_OK; VFW_E_INVALIDMEDIATYPE for a frame it cannot
// read; E_OUTOFMEMORY; E_FAIL when the converter fails.
HRESULT ConvertForSdrDisplay(const AVFrame& frame, int width, int height,
                             const picture::PictureGeometry& geometry, BYTE* bitmap);

}  // namespace platform::reader
