// Which AV1 temporal units the decoder can do without. FFmpeg 5.1's libdav1d
// wrapper ignores skip_frame, so before the target the engine itself keeps
// back the units nothing refers to: a unit whose frames refresh no reference
// slot leaves the decoder's state as it found it (reference pictures, saved
// probabilities, segmentation and motion fields are all kept per slot).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/av1/av1_frame_headers.h"
#include "reader/av_handles.h"

namespace platform::reader {

// A sequence header's payload longer than this is not kept, and the stream
// is then never withheld from: no real one comes near it.
inline constexpr std::size_t kMaxAv1SequenceHeaderBytes = 512;
// Frame headers read from one temporal unit at most; a unit with more is sent.
inline constexpr int kMaxAv1FramesPerUnit = 16;
// OBUs walked in one temporal unit at most; a unit with more is sent.
inline constexpr int kMaxAv1ObusPerUnit = 4096;

// What the units read so far say about the stream.
class Av1State {
 public:
  // Takes the sequence header from a stream's extradata: an av1C record (4
  // bytes, then OBUs) or OBUs alone. It stands in only until the first one
  // in a packet, which replaces it even where it differs: muxers write the
  // record before encoders settle fields such as the colour description,
  // and the decoder sees only the packets. Extradata it cannot read is
  // ignored.
  void TakeExtradata(const std::uint8_t* data, std::size_t size);

  // Records a sequence header OBU's payload from a packet. False when it
  // cannot be read or kept, or differs from the one in an earlier packet:
  // from then on the stream is unsteady and nothing is withheld.
  bool TakeSequenceHeader(const std::uint8_t* payload, std::size_t size);

  bool HasSequence() const { return has_sequence_; }
  const Av1Sequence& sequence() const { return sequence_; }
  // Whether units may be withheld at all: a single, unchanged, readable
  // sequence header with one operating point.
  bool IsSteady() const { return has_sequence_ && !unsteady_ && sequence_.operating_points == 1; }

 private:
  // Reads and keeps a sequence header; false when it cannot.
  bool Keep(const std::uint8_t* payload, std::size_t size);

  Av1Sequence sequence_;
  bool has_sequence_ = false;
  bool in_band_ = false;  // whether the one kept came in a packet
  bool unsteady_ = false;
  std::array<std::uint8_t, kMaxAv1SequenceHeaderBytes> raw_{};
  std::size_t raw_size_ = 0;
};

// The frame headers of one temporal unit, in order.
struct Av1Unit {
  bool readable = false;  // every OBU well formed and every frame header read
  bool has_sequence_header = false;
  int frame_count = 0;
  std::array<Av1FrameHeader, kMaxAv1FramesPerUnit> frames{};
};

// Reads a temporal unit (a packet's bytes, OBUs with size fields), keeping
// its sequence headers in `state`. Not readable when an OBU is malformed or
// of a type the engine does not expect before the target (tile lists,
// reserved types), a frame's data comes before any frame header in the unit
// (it belongs to a frame begun elsewhere), a frame is of a spatial layer
// other than the base, or a frame header comes with no sequence header known.
Av1Unit ReadAv1TemporalUnit(const std::uint8_t* data, std::size_t size, Av1State& state);

// Whether the unit may certainly be kept from the decoder: it reads, the
// stream is steady, the unit carries no sequence header, and each of its
// one or more frames is new (not a shown existing frame), refreshes no slot,
// and is not error resilient (such a frame may reset slots whose order
// hints it disagrees with). Keeps the unit's sequence headers in `state`.
bool IsWithholdable(const std::uint8_t* data, std::size_t size, Av1State& state);
bool IsWithholdable(const AVPacket& packet, Av1State& state);

// The engine's seam: one per search, over one stream. AV1 units come in
// presentation order, so when one is read nothing yet shows that it is not
// the frame on screen: a unit nothing refers to, timed at or before the
// target, is held back until the next packet. If that one is timed after it
// and still at or before the target, the held unit is not the answer and is
// dropped; otherwise it is sent first, in its place in decoding order.
class Av1Withholding {
 public:
  // Inactive (holds nothing) unless the stream is AV1.
  explicit Av1Withholding(const AVStream& stream);

  // Takes the packet about to be sent (null: the end of the stream) and
  // returns the unit held back, which must be sent before it, or null when
  // nothing was held or the packet shows the held unit is not needed. The
  // returned packet stays valid until the next call.
  const AVPacket* Release(const AVPacket* packet, std::int64_t target);

  // Whether the packet is held back instead of sent: an AV1 unit nothing
  // refers to, timed at or before `target`. Call after Release, for every
  // packet the search would send, in order: it reads the sequence headers.
  bool Hold(const AVPacket& packet, std::int64_t target);

  // Drops what is held, as after a seek.
  void Forget();

  // Units dropped so far.
  int dropped() const { return dropped_; }

 private:
  bool active_ = false;
  Av1State state_;
  PacketPtr held_;      // empty (no data) when nothing is held
  PacketPtr released_;  // the last unit Release gave back
  int dropped_ = 0;
};

}  // namespace platform::reader
