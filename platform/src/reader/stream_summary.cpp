#include "reader/stream_summary.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

#include "reader/search/frame_source.h"
#include "reader/search/stream_length.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

// Bits a pixel of a compressed picture is said to have when the container
// does not say: the depth of the pictures it decodes to.
constexpr std::uint16_t kDefaultVideoBitCount = 24;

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

bool IsIntraOnly(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

}  // namespace

wire::Stream SummarizeStream(AVFormatContext& file, const AVStream& stream, bool measure_length) {
  wire::Stream summary;
  summary.kind = StreamKindOf(stream);
  const StreamExtent extent = ExtentOf(file, stream.index, measure_length);
  summary.start_seconds = extent.start_seconds;
  summary.length_seconds = extent.length_seconds;
  summary.frame_rate = FrameRateOf(stream);
  summary.frame_time = FrameTimeOf(stream);
  summary.picture_status = DescribePicture(stream, &summary.geometry);
  if (summary.kind == wire::StreamKind::kVideo) {
    const AVCodecParameters& codec = *stream.codecpar;
    summary.codec_tag = CodecTag(codec);
    summary.intra_only = IsIntraOnly(codec.codec_id);
    summary.bit_rate = Clamped<std::uint32_t>(codec.bit_rate);
    summary.coded_width = codec.width;
    summary.coded_height = codec.height;
    summary.bits_per_pixel = codec.bits_per_coded_sample > 0
                                 ? Clamped<std::uint16_t>(codec.bits_per_coded_sample)
                                 : kDefaultVideoBitCount;
  }
  return summary;
}

}  // namespace platform::reader
