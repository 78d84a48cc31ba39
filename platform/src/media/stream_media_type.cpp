#include "media/stream_media_type.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/codec_desc.h>
}

#include "media/stream_properties.h"
#include "platform/com.h"

namespace platform::media {

namespace {

constexpr GUID kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Bits a pixel of a compressed picture is said to have when the container
// does not say: the depth of the pictures it decodes to.
constexpr WORD kDefaultVideoBitCount = 24;

template <class Field>
Field Clamped(std::int64_t value) {
  return static_cast<Field>(std::clamp<std::int64_t>(value, std::numeric_limits<Field>::min(),
                                                     std::numeric_limits<Field>::max()));
}

// The codec's four-character code in the RIFF tables, else the container's
// own tag; 0 when neither.
unsigned CodecTag(const AVCodecParameters& codec) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const unsigned tag = av_codec_get_tag(tables, codec.codec_id);
  return tag != 0 ? tag : codec.codec_tag;
}

GUID SubtypeFromTag(unsigned tag) {
  return tag != 0 ? FourCcSubtype(tag) : kNullGuid;
}

bool IsIntraOnly(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

// Copies the block into a task-allocator block owned by *type.
template <class Block>
HRESULT AttachFormatBlock(const Block& block, AM_MEDIA_TYPE* type) {
  auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(Block)));
  if (copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy, &block, sizeof(Block));
  type->cbFormat = sizeof(Block);
  type->pbFormat = copy;
  return S_OK;
}

HRESULT DescribeVideo(const AVStream& stream, AM_MEDIA_TYPE* type) {
  const AVCodecParameters& codec = *stream.codecpar;
  const unsigned tag = CodecTag(codec);
  type->subtype = SubtypeFromTag(tag);
  type->bTemporalCompression = IsIntraOnly(codec.codec_id) ? FALSE : TRUE;
  type->formattype = FORMAT_VideoInfo;

  VIDEOINFOHEADER info{};
  info.dwBitRate = Clamped<DWORD>(codec.bit_rate);
  info.AvgTimePerFrame = FrameTimeOf(stream);
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = codec.width;
  header.biHeight = codec.height;
  header.biPlanes = 1;
  header.biBitCount = codec.bits_per_coded_sample > 0 ? Clamped<WORD>(codec.bits_per_coded_sample)
                                                      : kDefaultVideoBitCount;
  header.biCompression = tag;
  // biSizeImage stays 0: compressed pictures have no fixed size.
  return AttachFormatBlock(info, type);
}

}  // namespace

HRESULT DescribeStreamMediaType(const AVStream& stream, AM_MEDIA_TYPE* type) {
  AM_MEDIA_TYPE described{};
  described.majortype = MajorTypeOf(stream);
  described.subtype = kNullGuid;
  described.formattype = FORMAT_None;
  HRESULT hr = S_OK;
  if (IsEqualGUID(described.majortype, MEDIATYPE_Video)) {
    hr = DescribeVideo(stream, &described);
  }
  if (FAILED(hr)) {
    return hr;
  }
  *type = described;
  return S_OK;
}

}  // namespace platform::media
