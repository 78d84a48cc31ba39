#include "reader/colour/dolby_vision.h"

#include <cstdint>

extern "C" {
#include <libavutil/dovi_meta.h>
}

namespace platform::reader {

namespace {

// The base layer's signal compatibility ID for "none": neither SDR, HDR10 nor
// HLG, only Dolby Vision.
constexpr int kNoCompatibleSignal = 0;

}  // namespace

bool NeedsDolbyVisionReshaping(const AVStream& stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DOVI_CONF, &size);
  if (data == nullptr || size < sizeof(AVDOVIDecoderConfigurationRecord)) {
    return false;
  }
  const auto* configuration = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(data);
  return configuration->bl_present_flag != 0 &&
         configuration->dv_bl_signal_compatibility_id == kNoCompatibleSignal;
}

}  // namespace platform::reader
