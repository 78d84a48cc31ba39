/*
 * Classifies streams and derives their frame rate and frame duration; both figures come from
 * FrameRateRational, so they agree on which rate counts and on zero meaning unknown.
 */
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

constexpr std::int64_t kReferenceTimeUnitsPerSecond = 10'000'000;

}  // namespace

AVRational FrameRateRational(const AVStream& stream) {
  if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
    return stream.avg_frame_rate;
  }
  if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0) {
    return stream.r_frame_rate;
  }
  // No usable rate: callers must check the numerator before inverting this or dividing by it.
  return {0, 1};
}

bool IsVideoStream(const AVStream& stream) {
  return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

wire::StreamKind StreamKindOf(const AVStream& stream) {
  if (IsVideoStream(stream)) {
    return wire::StreamKind::kVideo;
  }
  switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      return wire::StreamKind::kAudio;
    case AVMEDIA_TYPE_SUBTITLE:
      return wire::StreamKind::kText;
    // Cover art lands here too: its codec type is video, but IsVideoStream has turned it down.
    default:
      return wire::StreamKind::kOther;
  }
}

double FrameRateOf(const AVStream& stream) {
  const AVRational rate = FrameRateRational(stream);
  return rate.num > 0 ? av_q2d(rate) : 0.0;
}

std::int64_t FrameTimeOf(const AVStream& stream) {
  const AVRational rate = FrameRateRational(stream);
  if (rate.num <= 0) {
    return 0;
  }
  // Rounded to the nearest unit: at 30000/1001 frames a second, 10,000,000 × 1001 / 30000 gives
  // 333,667.
  return av_rescale(kReferenceTimeUnitsPerSecond, rate.den, rate.num);
}

}  // namespace platform::reader
