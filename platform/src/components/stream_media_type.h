// A stream's media type as the detector reports it, made from what the
// reader said of the stream.
#pragma once

#include "platform/directshow.h"
#include "wire/records.h"

namespace platform::components {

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
HRESULT DescribeStreamMediaType(const wire::Stream& stream, AM_MEDIA_TYPE* type);

// MEDIATYPE_Video for video streams, MEDIATYPE_Audio for audio,
// MEDIATYPE_Text for subtitles, MEDIATYPE_Stream for everything else
// (attached pictures, data, attachments).
GUID MajorTypeOf(const wire::Stream& stream);

}  // namespace platform::components
