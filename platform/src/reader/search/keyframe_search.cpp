#include "reader/search/keyframe_search.h"

#include <algorithm>

#include "reader/av_handles.h"
#include "reader/file_source.h"
#include "reader/search/frame_count_clock.h"
#include "reader/search/frame_search.h"
#include "reader/search/stream_focus.h"
#include "reader/search/stream_seek.h"

namespace platform::reader {

namespace {

// The first step back moves just before the keyframe that came too late,
// which reaches the one before it where the format keeps an index; formats
// that land anywhere (MPEG-TS) need longer steps: a second, then doubling.
constexpr std::int64_t kFirstStepBackTicks = 1;
constexpr AVRational kLaterStepBack{1, 1};

// What the packets read after one seek showed.
struct Reading {
  std::int64_t first_key = AV_NOPTS_VALUE;  // decoding time of the first keyframe read
  std::int64_t best_key = AV_NOPTS_VALUE;   // the last keyframe's time at or before target
  bool passed_target = false;               // a packet decoded after target was read
  // Where the packets read end (time plus duration, the latest), and
  // whether every one said how long it lasts.
  std::int64_t end = AV_NOPTS_VALUE;
  bool durations_known = true;
};

std::int64_t ShownAt(const AVPacket& packet) {
  return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

std::int64_t DecodedAt(const AVPacket& packet) {
  return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

class KeyframeReader {
 public:
  KeyframeReader(AVFormatContext& file, int stream_index, std::int64_t target)
      : file_(file), stream_index_(stream_index), target_(target) {}

  // Reads from the current position until a packet decoded after the target
  // shows that no later one can be a keyframe at or before it, or the file
  // ends. A packet's frame is shown no earlier than it is decoded, so once
  // one is decoded after the target, every later keyframe is shown after it.
  HRESULT Read(AVPacket& packet, Reading* reading) {
    for (;;) {
      if (packets_left_-- <= 0) {
        return E_ABORT;
      }
      const int error = av_read_frame(&file_, &packet);
      if (error == AVERROR(EAGAIN)) {
        continue;
      }
      if (error == AVERROR(ENOMEM)) {
        return E_OUTOFMEMORY;
      }
      if (error < 0 && file_.pb != nullptr && IsReadBudgetSpent(*file_.pb)) {
        return E_ABORT;
      }
      if (error < 0) {
        return S_OK;  // the end of what can be read
      }
      const bool ours = packet.stream_index == stream_index_;
      const std::int64_t shown = ShownAt(packet);
      const std::int64_t decoded = DecodedAt(packet);
      const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
      const std::int64_t duration = packet.duration;
      av_packet_unref(&packet);
      if (!ours || shown == AV_NOPTS_VALUE) {
        continue;
      }
      if (key && reading->first_key == AV_NOPTS_VALUE) {
        reading->first_key = decoded;
      }
      if (key && shown <= target_ &&
          (reading->best_key == AV_NOPTS_VALUE || shown > reading->best_key)) {
        reading->best_key = shown;
      }
      reading->durations_known = reading->durations_known && duration > 0;
      const std::int64_t end = SaturatingAdd(shown, std::max<std::int64_t>(duration, 0));
      reading->end = reading->end == AV_NOPTS_VALUE ? end : std::max(reading->end, end);
      if (decoded > target_) {
        reading->passed_target = true;
        return S_OK;
      }
    }
  }

 private:
  AVFormatContext& file_;
  const int stream_index_;
  const std::int64_t target_;
  int packets_left_ = kMaxPacketsRead;
};

}  // namespace

HRESULT ChooseKeyframeTime(AVFormatContext& file, int stream_index, std::int64_t target,
                           std::int64_t* time) {
  *time = target;
  if (IsTimedByFrameCount(file)) {
    return S_OK;
  }
  const PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) {
    return E_OUTOFMEMORY;
  }
  const AVStream& stream = *file.streams[stream_index];
  const StreamFocus focus(file, stream_index);
  KeyframeReader reader(file, stream_index, target);
  std::int64_t point = target;
  for (int attempt = 0; attempt < kMaxKeyframeSeeks; ++attempt) {
    const bool from_start = attempt == kMaxKeyframeSeeks - 1;
    HRESULT status = from_start ? SeekToStreamStart(file, stream_index)
                                : SeekAtOrBefore(file, stream_index, point);
    if (FAILED(status)) {
      return status;
    }
    Reading reading;
    status = reader.Read(*packet, &reading);
    if (FAILED(status)) {
      return status;
    }
    if (reading.best_key != AV_NOPTS_VALUE) {
      // Within the stream, unless the packets ran out before the target and
      // do not show that the last of them lasts past it.
      const bool within =
          reading.passed_target || (reading.durations_known && reading.end > target);
      if (within) {
        *time = reading.best_key;
      }
      return S_OK;
    }
    if (from_start) {
      return S_OK;  // the stream's first keyframe is after the target
    }
    const std::int64_t late =
        reading.first_key != AV_NOPTS_VALUE ? std::min(point, reading.first_key) : point;
    const std::int64_t step = attempt == 0 ? kFirstStepBackTicks
                                           : av_rescale_q(std::int64_t{1} << (attempt - 1),
                                                          kLaterStepBack, stream.time_base);
    point = SaturatingAdd(late, -std::max<std::int64_t>(step, 1));
  }
  return S_OK;
}

}  // namespace platform::reader
