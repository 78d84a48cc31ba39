/*
 * Gathers packet times in the order read, then judges from them whether one packet's frame lasts
 * over the target. Settles relies on HasPresentationTimes first, then sorts a copy, since
 * reordered streams deliver packets in decoding order.
 */
#include "reader/search/packet_timeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
}

namespace platform::reader {

void PacketTimeline::Clear() {
  packets_.clear();
  untimed_ = false;
}

void PacketTimeline::Add(std::int64_t pts, std::int64_t dts, std::int64_t duration) {
  if (pts != AV_NOPTS_VALUE && pts != dts) {
    presentation_seen_ = true;
  }
  if (pts == AV_NOPTS_VALUE) {
    untimed_ = true;
    return;
  }
  packets_.emplace_back(pts, duration);
}

void PacketTimeline::NoteReordering() {
  reordering_ = true;
}

bool PacketTimeline::HasPresentationTimes() const {
  return !reordering_ || presentation_seen_;
}

bool PacketTimeline::Settles(std::int64_t pts, std::int64_t target) const {
  if (!HasPresentationTimes()) {
    return false;
  }
  if (pts == target) {
    return true;
  }
  // One packet without a time could belong between any two others, so no gap can be ruled out.
  if (untimed_ || pts > target) {
    return false;
  }
  // The packets up to this one, and the first one after it.
  std::vector<std::pair<std::int64_t, std::int64_t>> sorted;
  sorted.reserve(packets_.size());
  bool has_next = false;
  std::int64_t next = 0;
  for (const auto& packet : packets_) {
    if (packet.first <= pts) {
      sorted.push_back(packet);
    } else if (!has_next || packet.first < next) {
      next = packet.first;
      has_next = true;
    }
  }
  if (!has_next || next <= target || static_cast<int>(sorted.size()) < kMinAbuttingPackets) {
    return false;
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.emplace_back(next, 0);
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    // With packets at 0, 40 and 80 lasting 40 each and the next at 120, 80 settles target 100;
    // were the next at 160, 80 + 40 would miss it.
    if (sorted[i].second <= 0 || sorted[i].first + sorted[i].second != sorted[i + 1].first) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::reader
