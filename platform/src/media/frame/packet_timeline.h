// Telling, from the packets read so far, that a packet's frame is the one on
// screen at the target, so that decoding can stop without waiting for the
// decoder to release the frame after it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace platform::media {

// Packets that must lie end to end before their durations are trusted.
inline constexpr int kMinAbuttingPackets = 3;

class PacketTimeline {
 public:
  // Forgets every packet, as after a seek.
  void Clear();

  // Records a packet read from the stream: its presentation timestamp
  // (AV_NOPTS_VALUE when it has none, which makes durations untrusted for
  // the rest of the run) and duration. Throws std::bad_alloc.
  void Add(std::int64_t pts, std::int64_t duration);

  // Whether the frame of the packet at `pts` (already added) is certainly on
  // screen at `target`: its time is the target itself; or the packet read
  // next after it in presentation order has been read, is after the target,
  // and starts exactly where this one's duration says it ends, and every
  // packet read up to it lies end to end with the next in the same way (at
  // least kMinAbuttingPackets of them), so that the durations can be trusted
  // to say that no frame still unread lies between.
  bool Settles(std::int64_t pts, std::int64_t target) const;

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> packets_;  // timestamp, duration
  bool untimed_ = false;
};

}  // namespace platform::media
