// A stream's media type as the detector reports it.
#pragma once

#include "media/av_handles.h"
#include "platform/directshow.h"

namespace platform::media {

// Fills every field of *type for the stream:
// - video: MEDIATYPE_Video, the codec's four-character code as subtype
//   (GUID_NULL when it has none), FORMAT_VideoInfo with a VIDEOINFOHEADER
//   of the coded size, frame time and bit rate as far as known;
// - anything else, audio included: its major type (MajorTypeOf), GUID_NULL
//   subtype, FORMAT_None and no format block. What the grab needs of a
//   stream that is not video is only that it is not; a wave format is not
//   offered.
// The format block comes from CoTaskMemAlloc and pUnk is null; the caller
// frees the block. E_OUTOFMEMORY leaves *type untouched.
HRESULT DescribeStreamMediaType(const AVStream& stream, AM_MEDIA_TYPE* type);

}  // namespace platform::media
