/*
 * Turns what the demuxer knows of one stream into a fixed-size record, checks such a record on
 * arrival, and rebuilds a media type from it. The reader process fills the record and the
 * detector's process checks it, so the format block travels inside it, since a heap pointer means
 * nothing in another process. CopyMediaType relies on that check having passed.
 */
#include "media/stream_summary.h"

#include <cstring>

#include "media/frame/picture_limits.h"
#include "media/stream_media_type.h"
#include "media/stream_properties.h"
#include "platform/com.h"

namespace platform::media {

namespace {

bool IsKnownMajorType(const GUID& type) {
  return IsEqualGUID(type, MEDIATYPE_Video) || IsEqualGUID(type, MEDIATYPE_Audio) ||
         IsEqualGUID(type, MEDIATYPE_Text) || IsEqualGUID(type, MEDIATYPE_Stream);
}

}  // namespace

HRESULT SummarizeStream(const AVFormatContext& file, const AVStream& stream,
                        StreamSummary* summary) {
  *summary = StreamSummary{};
  summary->major_type = MajorTypeOf(stream);
  summary->is_video = IsVideoStream(stream) ? 1 : 0;
  summary->length_seconds = LengthOf(file, stream);
  summary->frame_rate = FrameRateOf(stream);
  summary->frame_time = FrameTimeOf(stream);
  // A failure here is only recorded, so the stream is still described.
  summary->picture_status = DescribePicture(stream, &summary->geometry);
  AM_MEDIA_TYPE type{};
  const HRESULT status = DescribeStreamMediaType(stream, &type);
  if (FAILED(status)) {
    return status;
  }
  if (type.pbFormat != nullptr && type.cbFormat <= sizeof summary->format) {
    std::memcpy(summary->format, type.pbFormat, type.cbFormat);
  } else {
    // Without a block that fits, as for audio, the length becomes 0 and CopyMediaType allocates
    // nothing.
    type.cbFormat = 0;
  }
  CoTaskMemFree(type.pbFormat);
  // IsSoundSummary refuses a record whose pointers are not null.
  type.pbFormat = nullptr;
  type.pUnk = nullptr;
  summary->media_type = type;
  return S_OK;
}

bool IsSoundSummary(const StreamSummary& summary) {
  const PictureGeometry& geometry = summary.geometry;
  // Geometry counts only if the picture status is no failure; a rotation of 45 is then refused.
  const bool sound_picture =
      FAILED(summary.picture_status) || (IsPlausiblePictureSize(geometry.width, geometry.height) &&
                                         (geometry.rotation == 0 || geometry.rotation == 90 ||
                                          geometry.rotation == 180 || geometry.rotation == 270));
  // The bound on cbFormat keeps CopyMediaType's memcpy within `format`.
  return IsKnownMajorType(summary.major_type) && summary.is_video <= 1 && sound_picture &&
         summary.media_type.cbFormat <= sizeof summary.format &&
         summary.media_type.pbFormat == nullptr && summary.media_type.pUnk == nullptr;
}

HRESULT CopyMediaType(const StreamSummary& summary, AM_MEDIA_TYPE* type) {
  BYTE* block = nullptr;
  if (summary.media_type.cbFormat > 0) {
    block = static_cast<BYTE*>(CoTaskMemAlloc(summary.media_type.cbFormat));
    if (block == nullptr) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(block, summary.format, summary.media_type.cbFormat);
  }
  *type = summary.media_type;
  type->pbFormat = block;
  type->pUnk = nullptr;
  return S_OK;
}

}  // namespace platform::media
