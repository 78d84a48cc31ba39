// What the detector reports of one stream, taken where the file is read and
// carried as plain bytes to the detector, which never sees the demuxer.
#pragma once

#include <cstdint>
#include <type_traits>

#include "media/av_handles.h"
#include "media/frame/frame_source.h"
#include "platform/directshow.h"

namespace platform::media {

struct StreamSummary {
  GUID major_type;            // MajorTypeOf
  std::uint8_t is_video;      // IsVideoStream
  double length_seconds;      // LengthOf
  double frame_rate;          // FrameRateOf
  REFERENCE_TIME frame_time;  // FrameTimeOf
  HRESULT picture_status;     // DescribePicture's status, and its geometry when S_OK
  PictureGeometry geometry;
  // DescribeStreamMediaType's record, its format block held in `format`
  // (pUnk and pbFormat null).
  AM_MEDIA_TYPE media_type;
  BYTE format[sizeof(VIDEOINFOHEADER)];
};
static_assert(std::is_trivially_copyable_v<StreamSummary>);

// Describes the stream. S_OK or E_OUTOFMEMORY.
HRESULT SummarizeStream(const AVFormatContext& file, const AVStream& stream,
                        StreamSummary* summary);

// Whether a summary that came from another process could have been made by
// SummarizeStream: a known major type, a format block that fits, a geometry
// within the picture bounds. Nothing else in it is trusted before this.
bool IsSoundSummary(const StreamSummary& summary);

// Fills *type with the summary's media type and a copy of its format block
// from CoTaskMemAlloc. E_OUTOFMEMORY leaves *type untouched.
HRESULT CopyMediaType(const StreamSummary& summary, AM_MEDIA_TYPE* type);

}  // namespace platform::media
