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
constexpr int kBitsPerByte = 8;

template <class Field>
Field Clamped(std::int64_t value) {
  return static_cast<Field>(std::clamp<std::int64_t>(value, std::numeric_limits<Field>::min(),
                                                     std::numeric_limits<Field>::max()));
}

// The codec's tag in the RIFF tables (a video four-character code or an
// audio wave format tag), else the container's own tag; 0 when neither.
unsigned CodecTag(const AVCodecParameters& codec) {
  const AVCodecTag* const tables[] = {codec.codec_type == AVMEDIA_TYPE_AUDIO
                                          ? avformat_get_riff_audio_tags()
                                          : avformat_get_riff_video_tags(),
                                      nullptr};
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

HRESULT DescribeAudio(const AVStream& stream, AM_MEDIA_TYPE* type) {
  const AVCodecParameters& codec = *stream.codecpar;
  const unsigned tag = CodecTag(codec);
  type->subtype = SubtypeFromTag(tag);
  type->formattype = FORMAT_WaveFormatEx;

  WAVEFORMATEX wave{};
  wave.wFormatTag = static_cast<WORD>(tag);
  wave.nChannels = Clamped<WORD>(codec.ch_layout.nb_channels);
  wave.nSamplesPerSec = Clamped<DWORD>(codec.sample_rate);
  wave.wBitsPerSample =
      Clamped<WORD>(codec.bits_per_coded_sample > 0 ? codec.bits_per_coded_sample
                                                    : av_get_bits_per_sample(codec.codec_id));
  wave.nBlockAlign =
      codec.block_align > 0
          ? Clamped<WORD>(codec.block_align)
          : Clamped<WORD>(std::int64_t{wave.nChannels} * wave.wBitsPerSample / kBitsPerByte);
  wave.nAvgBytesPerSec = codec.bit_rate > 0
                             ? Clamped<DWORD>(codec.bit_rate / kBitsPerByte)
                             : Clamped<DWORD>(std::int64_t{wave.nSamplesPerSec} * wave.nBlockAlign);
  // Plain PCM comes in samples of one block each.
  if (av_get_exact_bits_per_sample(codec.codec_id) > 0 && wave.nBlockAlign > 0) {
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = wave.nBlockAlign;
  }
  return AttachFormatBlock(wave, type);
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
  } else if (IsEqualGUID(described.majortype, MEDIATYPE_Audio)) {
    hr = DescribeAudio(stream, &described);
  }
  if (FAILED(hr)) {
    return hr;
  }
  *type = described;
  return S_OK;
}

}  // namespace platform::media
