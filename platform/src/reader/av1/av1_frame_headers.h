// Reading the parts of an AV1 bitstream that tell whether a frame changes
// what later frames decode from: OBU headers, the sequence header up to the
// fields the frame header depends on, and the uncompressed frame header up
// to refresh_frame_flags. Every reader takes bytes of unknown origin, reads
// only within them, allocates nothing, and answers false when the bytes are
// not what it can read with certainty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::reader {

// OBU types the engine tells apart.
enum Av1ObuType : int {
  kObuSequenceHeader = 1,
  kObuTemporalDelimiter = 2,
  kObuFrameHeader = 3,
  kObuTileGroup = 4,
  kObuMetadata = 5,
  kObuFrame = 6,
  kObuRedundantFrameHeader = 7,
  kObuTileList = 8,
  kObuPadding = 15,
};

// Frame types of the frame header.
enum Av1FrameType : int {
  kKeyFrame = 0,
  kInterFrame = 1,
  kIntraOnlyFrame = 2,
  kSwitchFrame = 3,
};

// Operating points a sequence header may declare.
inline constexpr int kMaxAv1OperatingPoints = 32;
// The reference slots a frame may refresh: refresh_frame_flags has a bit each.
inline constexpr int kAv1ReferenceSlots = 8;
inline constexpr int kAv1AllSlots = (1 << kAv1ReferenceSlots) - 1;

struct Av1Obu {
  int type = 0;
  bool has_extension = false;
  int temporal_id = 0;
  int spatial_id = 0;
  const std::uint8_t* payload = nullptr;  // within the bytes given
  std::size_t payload_size = 0;
};

// Reads the OBU that starts at `data`: its header, and where its payload
// lies. An OBU without a size field runs to the end of the bytes. *consumed
// is the OBU's whole length. False when the header is malformed (forbidden
// or reserved bits set, a size that runs past the bytes or over 32 bits).
bool ReadAv1Obu(const std::uint8_t* data, std::size_t size, Av1Obu* obu, std::size_t* consumed);

// What frame headers depend on in their sequence header.
struct Av1Sequence {
  bool reduced_still_picture_header = false;
  bool decoder_model_info_present = false;
  bool equal_picture_interval = false;
  int buffer_removal_time_length = 0;
  int frame_presentation_time_length = 0;
  int operating_points = 1;
  std::array<std::uint16_t, kMaxAv1OperatingPoints> operating_point_idc{};
  std::array<bool, kMaxAv1OperatingPoints> decoder_model_present_for_op{};
  bool frame_id_numbers_present = false;
  int frame_id_length = 0;  // bits of current_frame_id
  int order_hint_bits = 0;  // 0 without order hints
  // 0 or 1 as forced by the sequence, kSelect when each frame says.
  int force_screen_content_tools = 0;
  int force_integer_mv = 0;
  static constexpr int kSelect = 2;
};

// Reads a sequence header OBU's payload. False when it is malformed or
// ends before the fields the frame header depends on.
bool ReadAv1SequenceHeader(const std::uint8_t* payload, std::size_t size, Av1Sequence* sequence);

struct Av1FrameHeader {
  bool show_existing_frame = false;
  int frame_type = kKeyFrame;
  bool show_frame = true;
  bool showable_frame = false;
  bool error_resilient_mode = false;
  std::uint32_t order_hint = 0;
  int primary_ref_frame = 0;
  // Which reference slots the frame replaces; kUnknownRefresh for a shown
  // existing frame, whose refresh depends on the type of the frame shown.
  int refresh_frame_flags = 0;
  static constexpr int kUnknownRefresh = -1;
};

// Reads the start of a frame header (the payload of a frame header OBU or a
// frame OBU) under `sequence`; `obu` gives the layer ids some fields depend
// on. False when the bytes end before refresh_frame_flags or hold a value
// the format does not allow.
bool ReadAv1FrameHeader(const Av1Obu& obu, const Av1Sequence& sequence, Av1FrameHeader* header);

}  // namespace platform::reader
