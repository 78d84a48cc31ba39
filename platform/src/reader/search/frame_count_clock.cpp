/*
 * Gives frames times computed from their index instead of from packet timestamps. The constructor
 * fixes the frame period and the origin, and TimeOf scales an index by them, so the index must
 * count from the stream's first frame; SeekToFirstByte puts the demuxer back there.
 */
#include "reader/search/frame_count_clock.h"

#include <cstring>

#include "reader/av_status.h"
#include "reader/search/stream_seek.h"
#include "reader/search/target_timestamp.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

// The demuxers of elementary streams whose packets FFmpeg leaves untimed or
// times from guesses that a seek upsets.
constexpr const char* kFrameCountedDemuxers[] = {"h264", "hevc", "m4v", "mpegvideo"};

// What FFmpeg's raw demuxers assume when the stream declares no rate.
constexpr AVRational kDefaultFrameRate{25, 1};

}  // namespace

bool IsTimedByFrameCount(const AVFormatContext& file) {
  if (file.iformat == nullptr || file.iformat->name == nullptr) {
    return false;
  }
  for (const char* name : kFrameCountedDemuxers) {
    if (std::strcmp(file.iformat->name, name) == 0) {
      return true;
    }
  }
  return false;
}

FrameCountClock::FrameCountClock(const AVFormatContext& file, const AVStream& stream)
    : time_base_(stream.time_base) {
  const AVRational rate = FrameRateRational(stream);
  frame_period_ = av_inv_q(rate.num > 0 && rate.den > 0 ? rate : kDefaultFrameRate);
  const StreamTime start = StartOfFile(file);
  // Set in the body because origin_ is declared before time_base_, and an initialiser would read
  // time_base_ too early.
  origin_ = start.time_base.num > 0 && start.time_base.den > 0
                ? av_rescale_q(start.timestamp, start.time_base, time_base_)
                : 0;
}

std::int64_t FrameCountClock::TimeOf(std::int64_t index) const {
  // At 24 frames a second in a 1/1000 time base, frame 1 starts at 41.67 and becomes 42, so a
  // target of 41 still falls before it.
  const std::int64_t offset =
      av_rescale_q_rnd(index, frame_period_, time_base_,
                       static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
  return SaturatingAdd(origin_, offset);
}

HRESULT SeekToFirstByte(AVFormatContext& file, int stream_index) {
  return StatusFromAvError(av_seek_frame(&file, stream_index, 0, AVSEEK_FLAG_BYTE));
}

}  // namespace platform::reader
