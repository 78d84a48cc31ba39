/*
 * Reads a peak luminance from a frame's side data, and copies onto a frame the stream's blocks
 * that it lacks. The reading looks at the frame alone, so a level declared only by the stream
 * counts once AttachStreamLightLevels has run on that frame. Blocks smaller than their libavutil
 * struct are passed over.
 */
#include "reader/colour/light_levels.h"

#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

namespace platform::reader {

namespace {

// Luminance no PQ signal can exceed; a declaration above it is not believed.
constexpr double kMaxDeclaredNits = 10000;

// The two kinds of side data, as a frame and as a stream carry them.
struct LightLevelKind {
  AVFrameSideDataType frame_type;
  AVPacketSideDataType stream_type;
  std::size_t size;
};

constexpr LightLevelKind kKinds[] = {
    {AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, AV_PKT_DATA_CONTENT_LIGHT_LEVEL,
     sizeof(AVContentLightMetadata)},
    {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
     sizeof(AVMasteringDisplayMetadata)},
};

// Zero is refused too, so a MaxCLL of 0 falls through to the mastering display: a max_luminance of
// 10000000/10000 then gives 1000.
bool IsBelievable(double nits) {
  return nits > 0 && nits <= kMaxDeclaredNits;
}

}  // namespace

double DeclaredPeakNits(const AVFrame& frame) {
  const AVFrameSideData* light = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  if (light != nullptr && light->size >= sizeof(AVContentLightMetadata)) {
    const auto* content = reinterpret_cast<const AVContentLightMetadata*>(light->data);
    if (IsBelievable(content->MaxCLL)) {
      return content->MaxCLL;
    }
  }
  const AVFrameSideData* display =
      av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  if (display != nullptr && display->size >= sizeof(AVMasteringDisplayMetadata)) {
    const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(display->data);
    // The denominator is tested first because av_q2d divides by it.
    if (mastering->has_luminance && mastering->max_luminance.den > 0) {
      const double nits = av_q2d(mastering->max_luminance);
      if (IsBelievable(nits)) {
        return nits;
      }
    }
  }
  return 0;
}

void AttachStreamLightLevels(const AVStream& stream, AVFrame* frame) {
  for (const LightLevelKind& kind : kKinds) {
    // A block already on the frame stays, whatever its values, so the stream's never overrides it.
    if (av_frame_get_side_data(frame, kind.frame_type) != nullptr) {
      continue;
    }
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&stream, kind.stream_type, &size);
    if (data == nullptr || size < kind.size) {
      continue;
    }
    // The frame owns this block; only the struct's own size is copied, even from a larger one.
    AVFrameSideData* copy = av_frame_new_side_data(frame, kind.frame_type, kind.size);
    if (copy == nullptr) {
      throw std::bad_alloc();
    }
    std::memcpy(copy->data, data, kind.size);
  }
}

}  // namespace platform::reader
