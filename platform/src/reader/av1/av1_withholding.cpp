/*
 * Decides which AV1 packets before a search target can be left out, and parks one such packet at a
 * time until the next one settles whether it is needed. Hold has each packet parsed into an
 * Av1Unit; sequence headers found on the way go into the shared Av1State, which later frame
 * headers are read under and the final verdict consults. For each packet, Release must come before
 * Hold, since Hold refuses while the held slot is occupied. Whatever cannot be read with certainty
 * is sent.
 */
#include "reader/av1/av1_withholding.h"

#include <algorithm>

namespace platform::reader {

namespace {

// An av1C record: a marker bit and version 1 in the first byte, three more
// bytes of profile and level, then the configuration OBUs.
constexpr std::uint8_t kConfigRecordMarker = 0x80;
constexpr std::uint8_t kConfigRecordVersionMask = 0x7F;
constexpr std::uint8_t kConfigRecordVersion = 1;
constexpr std::size_t kConfigRecordHeaderBytes = 4;

}  // namespace

void Av1State::TakeExtradata(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) {
    return;
  }
  // An OBU header's top bit must be zero, so a set bit can only mean a record: 0x81 is marker plus
  // version 1, while 0x0A starts a bare sequence header OBU.
  if ((data[0] & kConfigRecordMarker) != 0) {
    if ((data[0] & kConfigRecordVersionMask) != kConfigRecordVersion ||
        size < kConfigRecordHeaderBytes) {
      return;
    }
    data += kConfigRecordHeaderBytes;
    size -= kConfigRecordHeaderBytes;
  }
  for (int count = 0; size > 0 && count < kMaxAv1ObusPerUnit; ++count) {
    Av1Obu obu;
    std::size_t consumed = 0;
    if (!ReadAv1Obu(data, size, &obu, &consumed)) {
      return;
    }
    if (obu.type == kObuSequenceHeader) {
      if (!has_sequence_) {
        Keep(obu.payload, obu.payload_size);
      }
      return;
    }
    data += consumed;
    size -= consumed;
  }
}

bool Av1State::TakeSequenceHeader(const std::uint8_t* payload, std::size_t size) {
  // The size is compared first, so std::equal stays within the bytes kept in raw_. Nothing clears
  // unsteady_, so going back to the first header does not restore withholding.
  if (in_band_) {
    if (size != raw_size_ || !std::equal(payload, payload + size, raw_.begin())) {
      unsteady_ = true;
    }
    return !unsteady_;
  }
  in_band_ = Keep(payload, size);
  if (!in_band_) {
    unsteady_ = true;
  }
  return !unsteady_;
}

bool Av1State::Keep(const std::uint8_t* payload, std::size_t size) {
  // Parsed into a local, so a header that fails leaves the earlier sequence_ and raw_ untouched
  // and still matching each other.
  Av1Sequence read;
  if (size > raw_.size() || !ReadAv1SequenceHeader(payload, size, &read)) {
    return false;
  }
  std::copy(payload, payload + size, raw_.begin());
  raw_size_ = size;
  sequence_ = read;
  has_sequence_ = true;
  return true;
}

// Every early return leaves readable false; it is set only once all bytes are walked. Empty input
// therefore reads as a unit with no frames, which IsWithholdable refuses.
Av1Unit ReadAv1TemporalUnit(const std::uint8_t* data, std::size_t size, Av1State& state) {
  Av1Unit unit;
  bool seen_frame_header = false;
  for (int count = 0; size > 0; ++count) {
    Av1Obu obu;
    std::size_t consumed = 0;
    if (count >= kMaxAv1ObusPerUnit || !ReadAv1Obu(data, size, &obu, &consumed)) {
      return unit;
    }
    data += consumed;
    size -= consumed;
    switch (obu.type) {
      case kObuSequenceHeader:
        unit.has_sequence_header = true;
        if (!state.TakeSequenceHeader(obu.payload, obu.payload_size)) {
          return unit;
        }
        break;
      case kObuTemporalDelimiter:
      case kObuMetadata:
      case kObuPadding:
        break;
      case kObuFrameHeader:
      case kObuFrame:
        // The count is tested before the read because frames[16] would lie past the array's end.
        if (!state.HasSequence() || obu.spatial_id != 0 ||
            unit.frame_count == kMaxAv1FramesPerUnit ||
            !ReadAv1FrameHeader(obu, state.sequence(), &unit.frames[unit.frame_count])) {
          return unit;
        }
        ++unit.frame_count;
        seen_frame_header = true;
        break;
      case kObuRedundantFrameHeader:
      case kObuTileGroup:
        // A copy of, or the data of, the frame header read before it.
        if (!seen_frame_header) {
          return unit;
        }
        break;
      default:
        return unit;
    }
  }
  unit.readable = true;
  return unit;
}

bool IsWithholdable(const std::uint8_t* data, std::size_t size, Av1State& state) {
  const Av1Unit unit = ReadAv1TemporalUnit(data, size, state);
  if (!unit.readable || unit.has_sequence_header || unit.frame_count == 0 || !state.IsSteady()) {
    return false;
  }
  return std::all_of(unit.frames.begin(), unit.frames.begin() + unit.frame_count,
                     [](const Av1FrameHeader& frame) {
                       return !frame.show_existing_frame && frame.refresh_frame_flags == 0 &&
                              !frame.error_resilient_mode;
                     });
}

bool IsWithholdable(const AVPacket& packet, Av1State& state) {
  if (packet.data == nullptr || packet.size <= 0) {
    return false;
  }
  return IsWithholdable(packet.data, static_cast<std::size_t>(packet.size), state);
}

Av1Withholding::Av1Withholding(const AVStream& stream)
    : active_(stream.codecpar != nullptr && stream.codecpar->codec_id == AV_CODEC_ID_AV1) {
  if (!active_) {
    return;
  }
  held_.reset(av_packet_alloc());
  released_.reset(av_packet_alloc());
  // Without them nothing is held: every unit is sent.
  active_ = held_ != nullptr && released_ != nullptr;
  if (active_ && stream.codecpar->extradata_size > 0) {
    state_.TakeExtradata(stream.codecpar->extradata,
                         static_cast<std::size_t>(stream.codecpar->extradata_size));
  }
}

const AVPacket* Av1Withholding::Release(const AVPacket* packet, std::int64_t target) {
  if (!active_) {
    return nullptr;
  }
  // Ends the life of the packet returned by the previous call.
  av_packet_unref(released_.get());
  if (held_->data == nullptr) {
    return nullptr;
  }
  // With 100 held and a target of 200, a packet at 150 drops the held unit; one at 250, one
  // without a timestamp, or the end of the stream sends it.
  if (packet != nullptr && packet->pts != AV_NOPTS_VALUE && packet->pts > held_->pts &&
      packet->pts <= target) {
    av_packet_unref(held_.get());
    ++dropped_;
    return nullptr;
  }
  // Moving the reference also blanks held_, whose null data marks the slot as free.
  av_packet_move_ref(released_.get(), held_.get());
  return released_.get();
}

bool Av1Withholding::Hold(const AVPacket& packet, std::int64_t target) {
  if (!active_) {
    return false;
  }
  // Read even when it cannot be held: it may carry the sequence header.
  const bool withholdable = IsWithholdable(packet, state_);
  // AV_NOPTS_VALUE is the lowest 64-bit value and would pass the target comparison, so it is
  // tested by itself; Release can thus rely on held_->pts.
  if (!withholdable || packet.pts == AV_NOPTS_VALUE || packet.pts > target ||
      held_->data != nullptr) {
    return false;
  }
  // The caller keeps its own reference. If taking this one fails, the answer is false and the
  // packet is sent.
  return av_packet_ref(held_.get(), &packet) == 0;
}

// The sequence header knowledge, the drop count and the last released packet survive this.
void Av1Withholding::Forget() {
  if (active_) {
    av_packet_unref(held_.get());
  }
}

}  // namespace platform::reader
