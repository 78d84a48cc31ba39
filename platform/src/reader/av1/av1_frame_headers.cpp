/*
 * Splits AV1 data into its units (OBUs) and reads the leading fields of sequence and frame
 * headers. ReadAv1Obu cuts one unit off the front and reports how far to advance for the next. The
 * sequence header has to be read before a frame header, because its values decide which fields the
 * frame header holds and how wide they are. AV1 headers have no field offsets, so values nobody
 * keeps are still read, just to reach the next one.
 */
#include "reader/av1/av1_frame_headers.h"

#include "reader/av1/av1_bit_reader.h"

namespace platform::reader {

namespace {

// leb128 sizes: at most this many bytes, and no value beyond 32 bits.
constexpr int kMaxLeb128Bytes = 8;
constexpr std::uint64_t kMaxObuSize = 0xFFFFFFFFu;
constexpr int kPrimaryRefNone = 7;

// Joins groups of seven bits, lowest first, until a byte with a clear top bit: E5 8E 26 gives 101
// + (14 << 7) + (38 << 14) = 624485 with length 3. False when the bytes run out, the eighth byte
// still asks for more, or the value exceeds 32 bits; in that last case the outputs are already
// written, so use them only on true.
bool ReadLeb128(const std::uint8_t* data, std::size_t size, std::uint64_t* value,
                std::size_t* length) {
  std::uint64_t result = 0;
  for (int i = 0; i < kMaxLeb128Bytes; ++i) {
    if (static_cast<std::size_t>(i) >= size) {
      return false;
    }
    result |= std::uint64_t{data[i] & 0x7Fu} << (7 * i);
    if ((data[i] & 0x80u) == 0) {
      *value = result;
      *length = static_cast<std::size_t>(i) + 1;
      return result <= kMaxObuSize;
    }
  }
  return false;
}

void ReadTimingInfo(Av1BitReader& bits, Av1Sequence* sequence) {
  bits.Bits(32);  // num_units_in_display_tick
  bits.Bits(32);  // time_scale
  sequence->equal_picture_interval = bits.Flag();
  if (sequence->equal_picture_interval) {
    bits.Uvlc();  // num_ticks_per_picture_minus_1
  }
}

}  // namespace

// The bytes 0A 0B, for example, mean type 1 with a size field and no extension, then 11 payload
// bytes, so *consumed is 13. The payload points into `data` and is not copied, so those bytes must
// outlive *obu. *obu may be partly filled when this returns false.
bool ReadAv1Obu(const std::uint8_t* data, std::size_t size, Av1Obu* obu, std::size_t* consumed) {
  if (size < 1) {
    return false;
  }
  const std::uint8_t first = data[0];
  const bool forbidden = (first & 0x80u) != 0;
  const bool has_size = (first & 0x02u) != 0;
  const bool reserved = (first & 0x01u) != 0;
  if (forbidden || reserved) {
    return false;
  }
  *obu = Av1Obu{};
  obu->type = (first >> 3) & 0x0F;
  obu->has_extension = (first & 0x04u) != 0;
  std::size_t header = 1;
  if (obu->has_extension) {
    if (size < 2 || (data[1] & 0x07u) != 0) {
      return false;
    }
    obu->temporal_id = data[1] >> 5;
    obu->spatial_id = (data[1] >> 3) & 0x03;
    header = 2;
  }
  // Without a size field the payload is everything left in the buffer.
  std::uint64_t payload_size = size - header;
  if (has_size) {
    std::size_t length = 0;
    if (!ReadLeb128(data + header, size - header, &payload_size, &length)) {
      return false;
    }
    header += length;
    // Compared by subtraction, which cannot wrap since the header lies within `size`; adding a
    // stated size to the offset could.
    if (payload_size > size - header) {
      return false;
    }
  }
  obu->payload = data + header;
  obu->payload_size = static_cast<std::size_t>(payload_size);
  *consumed = header + obu->payload_size;
  return true;
}

// Reads straight through and checks the reader once at the end, so *sequence changes only when the
// whole header was present.
bool ReadAv1SequenceHeader(const std::uint8_t* payload, std::size_t size, Av1Sequence* sequence) {
  Av1BitReader bits(payload, size);
  Av1Sequence read;
  bits.Bits(3);  // seq_profile
  bits.Flag();   // still_picture
  read.reduced_still_picture_header = bits.Flag();
  if (read.reduced_still_picture_header) {
    bits.Bits(5);  // seq_level_idx[0]
  } else {
    const bool timing_info_present = bits.Flag();
    int buffer_delay_length = 0;
    if (timing_info_present) {
      ReadTimingInfo(bits, &read);
      read.decoder_model_info_present = bits.Flag();
      if (read.decoder_model_info_present) {
        // One to 32 bits, the most a single read allows; the two delays of each operating point
        // below use this width.
        buffer_delay_length = static_cast<int>(bits.Bits(5)) + 1;
        bits.Bits(32);  // num_units_in_decoding_tick
        read.buffer_removal_time_length = static_cast<int>(bits.Bits(5)) + 1;
        read.frame_presentation_time_length = static_cast<int>(bits.Bits(5)) + 1;
      }
    }
    const bool initial_display_delay_present = bits.Flag();
    read.operating_points = static_cast<int>(bits.Bits(5)) + 1;
    for (int i = 0; i < read.operating_points; ++i) {
      read.operating_point_idc[i] = static_cast<std::uint16_t>(bits.Bits(12));
      const std::uint32_t level = bits.Bits(5);
      // The tier bit exists only for levels above 7; reading it for a lower level would shift
      // every later field by one bit.
      if (level > 7) {
        bits.Flag();  // seq_tier
      }
      if (read.decoder_model_info_present) {
        read.decoder_model_present_for_op[i] = bits.Flag();
        if (read.decoder_model_present_for_op[i]) {
          bits.Bits(buffer_delay_length);  // decoder_buffer_delay
          bits.Bits(buffer_delay_length);  // encoder_buffer_delay
          bits.Flag();                     // low_delay_mode_flag
        }
      }
      if (initial_display_delay_present && bits.Flag()) {
        bits.Bits(4);  // initial_display_delay_minus_1
      }
    }
  }
  const int width_bits = static_cast<int>(bits.Bits(4)) + 1;
  const int height_bits = static_cast<int>(bits.Bits(4)) + 1;
  bits.Bits(width_bits);   // max_frame_width_minus_1
  bits.Bits(height_bits);  // max_frame_height_minus_1
  read.frame_id_numbers_present = !read.reduced_still_picture_header && bits.Flag();
  if (read.frame_id_numbers_present) {
    // The two lengths come to between 3 and 25 bits, so a frame id fits a single read.
    const int delta_length = static_cast<int>(bits.Bits(4)) + 2;
    const int additional_length = static_cast<int>(bits.Bits(3)) + 1;
    read.frame_id_length = delta_length + additional_length;
  }
  bits.Flag();  // use_128x128_superblock
  bits.Flag();  // enable_filter_intra
  bits.Flag();  // enable_intra_edge_filter
  // kSelect leaves the choice to the frames, each of which then carries its own bit for it.
  if (read.reduced_still_picture_header) {
    read.force_screen_content_tools = Av1Sequence::kSelect;
    read.force_integer_mv = Av1Sequence::kSelect;
  } else {
    bits.Flag();  // enable_interintra_compound
    bits.Flag();  // enable_masked_compound
    bits.Flag();  // enable_warped_motion
    bits.Flag();  // enable_dual_filter
    const bool enable_order_hint = bits.Flag();
    if (enable_order_hint) {
      bits.Flag();  // enable_jnt_comp
      bits.Flag();  // enable_ref_frame_mvs
    }
    read.force_screen_content_tools =
        bits.Flag() ? Av1Sequence::kSelect : static_cast<int>(bits.Bits(1));
    if (read.force_screen_content_tools > 0) {
      read.force_integer_mv = bits.Flag() ? Av1Sequence::kSelect : static_cast<int>(bits.Bits(1));
    } else {
      // Without screen content tools a frame header never gets to its motion vector bit, so this
      // value is not consulted.
      read.force_integer_mv = Av1Sequence::kSelect;
    }
    if (enable_order_hint) {
      read.order_hint_bits = static_cast<int>(bits.Bits(3)) + 1;
    }
  }
  if (!bits.ok()) {
    return false;
  }
  *sequence = read;
  return true;
}

// Reads only as far as the refresh flags and leaves the rest of the header alone. *header is
// written on success only.
bool ReadAv1FrameHeader(const Av1Obu& obu, const Av1Sequence& sequence, Av1FrameHeader* header) {
  Av1BitReader bits(obu.payload, obu.payload_size);
  Av1FrameHeader read;
  bool frame_is_intra = true;
  if (sequence.reduced_still_picture_header) {
    read.frame_type = kKeyFrame;
    read.show_frame = true;
  } else {
    read.show_existing_frame = bits.Flag();
    if (read.show_existing_frame) {
      bits.Bits(3);  // frame_to_show_map_idx
      // Showing a stored frame refreshes slots only if that frame is a key frame, which this
      // header does not tell.
      read.refresh_frame_flags = Av1FrameHeader::kUnknownRefresh;
      if (!bits.ok()) {
        return false;
      }
      *header = read;
      return true;
    }
    read.frame_type = static_cast<int>(bits.Bits(2));
    frame_is_intra = read.frame_type == kIntraOnlyFrame || read.frame_type == kKeyFrame;
    read.show_frame = bits.Flag();
    if (read.show_frame && sequence.decoder_model_info_present &&
        !sequence.equal_picture_interval) {
      bits.Bits(sequence.frame_presentation_time_length);  // temporal_point_info
    }
    // A shown frame has no bit here: its value follows from its type. Only a hidden frame states
    // whether it may be shown later.
    read.showable_frame = read.show_frame ? read.frame_type != kKeyFrame : bits.Flag();
    // Switch frames and shown key frames are error resilient by definition and carry no bit for
    // it.
    if (read.frame_type == kSwitchFrame || (read.frame_type == kKeyFrame && read.show_frame)) {
      read.error_resilient_mode = true;
    } else {
      read.error_resilient_mode = bits.Flag();
    }
  }
  bits.Flag();  // disable_cdf_update
  bool allow_screen_content_tools = sequence.force_screen_content_tools != 0;
  if (sequence.force_screen_content_tools == Av1Sequence::kSelect) {
    allow_screen_content_tools = bits.Flag();
  }
  if (allow_screen_content_tools && sequence.force_integer_mv == Av1Sequence::kSelect) {
    bits.Flag();  // force_integer_mv
  }
  if (sequence.frame_id_numbers_present) {
    bits.Bits(sequence.frame_id_length);  // current_frame_id
  }
  // Both excluded cases have an implied value, so no bit is present.
  if (read.frame_type != kSwitchFrame && !sequence.reduced_still_picture_header) {
    bits.Flag();  // frame_size_override_flag
  }
  // A width of zero consumes nothing and gives 0.
  read.order_hint = bits.Bits(sequence.order_hint_bits);
  read.primary_ref_frame = kPrimaryRefNone;
  // Intra and error resilient frames take no state from an earlier frame, so the field is absent
  // and "none" stands.
  if (!frame_is_intra && !read.error_resilient_mode) {
    read.primary_ref_frame = static_cast<int>(bits.Bits(3));
  }
  if (sequence.decoder_model_info_present && bits.Flag()) {  // buffer_removal_time_present_flag
    for (int i = 0; i < sequence.operating_points; ++i) {
      if (!sequence.decoder_model_present_for_op[i]) {
        continue;
      }
      const int idc = sequence.operating_point_idc[i];
      // The low eight bits of the mask name temporal layers, the next four spatial ones. With
      // 0x101, a unit in layers 0 and 0 has a removal time, while one in temporal layer 1 does
      // not. A mask of 0 covers every unit.
      const bool in_temporal_layer = ((idc >> obu.temporal_id) & 1) != 0;
      const bool in_spatial_layer = ((idc >> (obu.spatial_id + 8)) & 1) != 0;
      if (idc == 0 || (in_temporal_layer && in_spatial_layer)) {
        bits.Bits(sequence.buffer_removal_time_length);  // buffer_removal_time
      }
    }
  }
  // These frames replace every slot without saying so; others send one bit for each of the eight
  // slots.
  if (read.frame_type == kSwitchFrame || (read.frame_type == kKeyFrame && read.show_frame)) {
    read.refresh_frame_flags = kAv1AllSlots;
  } else {
    read.refresh_frame_flags = static_cast<int>(bits.Bits(8));
  }
  // An intra-only frame may not refresh every slot: only a key frame does.
  if (!bits.ok() ||
      (read.frame_type == kIntraOnlyFrame && read.refresh_frame_flags == kAv1AllSlots)) {
    return false;
  }
  *header = read;
  return true;
}

}  // namespace platform::reader
