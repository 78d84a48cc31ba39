/*
 * Turns what is known of a stream into a media type. DescribeStreamMediaType starts from a type
 * without a format, and for video alone DescribeVideo overwrites the subtype and format and
 * attaches a VIDEOINFOHEADER. The result is built in a local and copied out at the end, so a
 * failed allocation never shows the caller a half-filled type.
 */
#include "components/stream_media_type.h"

#include <cstring>

#include "platform/com.h"

namespace platform::components {

namespace {

constexpr GUID kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

GUID SubtypeFromTag(unsigned tag) {
  return tag != 0 ? FourCcSubtype(tag) : kNullGuid;
}

// Copies the block into a task-allocator block owned by *type.
template <class Block>
HRESULT AttachFormatBlock(const Block& block, AM_MEDIA_TYPE* type) {
  auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(Block)));
  if (copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy, &block, sizeof(Block));
  // Size and pointer are set only once the copy exists, so a failed type never claims a block.
  type->cbFormat = sizeof(Block);
  type->pbFormat = copy;
  return S_OK;
}

HRESULT DescribeVideo(const wire::Stream& stream, AM_MEDIA_TYPE* type) {
  type->subtype = SubtypeFromTag(stream.codec_tag);
  type->bTemporalCompression = stream.intra_only ? FALSE : TRUE;
  type->formattype = FORMAT_VideoInfo;

  // Zeroed first: the source and target rectangles stay empty.
  VIDEOINFOHEADER info{};
  info.dwBitRate = stream.bit_rate;
  info.AvgTimePerFrame = stream.frame_time;
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = stream.coded_width;
  header.biHeight = stream.coded_height;
  header.biPlanes = 1;
  header.biBitCount = stream.bits_per_pixel;
  header.biCompression = stream.codec_tag;
  // biSizeImage stays 0: compressed pictures have no fixed size.
  return AttachFormatBlock(info, type);
}

}  // namespace

GUID MajorTypeOf(const wire::Stream& stream) {
  switch (stream.kind) {
    case wire::StreamKind::kVideo:
      return MEDIATYPE_Video;
    case wire::StreamKind::kAudio:
      return MEDIATYPE_Audio;
    case wire::StreamKind::kText:
      return MEDIATYPE_Text;
    // Leaves the switch, so a value outside the enumeration gets the same answer as kOther.
    case wire::StreamKind::kOther:
      break;
  }
  return MEDIATYPE_Stream;
}

HRESULT DescribeStreamMediaType(const wire::Stream& stream, AM_MEDIA_TYPE* type) {
  // Zeroing leaves pbFormat and pUnk null and cbFormat 0, which is the final state for streams
  // other than video.
  AM_MEDIA_TYPE described{};
  described.majortype = MajorTypeOf(stream);
  described.subtype = kNullGuid;
  described.formattype = FORMAT_None;
  if (stream.kind == wire::StreamKind::kVideo) {
    const HRESULT hr = DescribeVideo(stream, &described);
    if (FAILED(hr)) {
      return hr;
    }
  }
  *type = described;
  return S_OK;
}

}  // namespace platform::components
