// Telling, from the packets read so far, that a packet's frame is the one on
// screen at the target, so that decoding can stop without waiting for the
// decoder to release the frame after it. Only where the packets' timestamps
// are presentation times: a file that stores decoding times alone for
// reordered frames (MP4 without 'ctts') gives packets whose presentation
// timestamps are copies of their decoding ones.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace platform::reader {

// Packets that must lie end to end before their durations are trusted.
inline constexpr int kMinAbuttingPackets = 3;

class PacketTimeline {
 public:
  // Forgets every packet, as after a seek; what was learnt of the stream's
  // timestamps (below) stays.
  void Clear();

  // Records a packet read from the stream: its presentation timestamp
  // (AV_NOPTS_VALUE when it has none, which makes durations untrusted for
  // the rest of the run), decoding timestamp and duration. Throws
  // std::bad_alloc.
  void Add(std::int64_t pts, std::int64_t dts, std::int64_t duration);

  // Tells that the decoder reorders frames: it holds some back, or they came
  // out with timestamps going back.
  void NoteReordering();

  // Whether the packets' timestamps can be taken for presentation times:
  // the decoder does not reorder, or a packet has shown a presentation
  // timestamp apart from its decoding one (or without one).
  bool HasPresentationTimes() const;

  // Whether the frame of the packet at `pts` (already added) is certainly on
  // screen at `target`; never without presentation times. It is when its
  // time is the target itself; or when the packet read next after it in
  // presentation order has been read, is after the target, and starts
  // exactly where this one's duration says it ends, and every packet read up
  // to it lies end to end with the next in the same way (at least
  // kMinAbuttingPackets of them), so that the durations can be trusted to
  // say that no frame still unread lies between.
  bool Settles(std::int64_t pts, std::int64_t target) const;

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> packets_;  // timestamp, duration
  bool untimed_ = false;
  bool reordering_ = false;
  bool presentation_seen_ = false;  // a packet whose pts is not a copy of its dts
};

}  // namespace platform::reader
