// Temporal units written bit by bit, each showing one reason a unit must be
// sent (or may be withheld), and the same units cut short, damaged or
// replaced by random bytes: the reader answers "send" whenever it cannot be
// certain, and never reads outside the bytes. Then the engine's seam over
// sequences of such units: what it holds back, drops and gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "reader/av1/av1_frame_headers.h"
#include "reader/av1/av1_withholding.h"
#include "reader/av_handles.h"

namespace frame_tests {
namespace {

using platform::reader::Av1State;
using platform::reader::IsWithholdable;
using Bytes = std::vector<std::uint8_t>;

// Packs header fields most significant bit first, as AV1 lays them out. A fresh zero byte is added
// when the count of used bits reaches a multiple of 8, so a last byte left partly filled ends in
// zero bits.
class BitWriter {
 public:
  // Writes the low `bits` bits of `value`; `bits` may be at most 32, the width of the shifted
  // type. Put(5, 3) on an empty writer sets bits 7 and 5 of the first byte, which becomes 0xA0.
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) {
        bytes_.push_back(0);
      }
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (7 - used_ % 8));
      ++used_;
    }
  }
  // Ends the writer's use: the buffer is moved out but used_ keeps its count, so a later Put could
  // write to a byte that is gone.
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  int used_ = 0;
};

// Choices that decide which bits exist in a frame header. SequencePayload and FramePayload must be
// given the same values, or the reader looks for the frame's fields at the wrong bits.
struct SequenceFields {
  int operating_points = 1;
  bool decoder_model = false;  // timing info and a decoder model for every operating point
  bool frame_ids = false;
  bool reduced_still = false;
  int width_minus_1 = 159;  // to tell one sequence header from another
};

// Unlike the two lengths below, this one is not used when the sequence header is written: a change
// to the 5 and 2 in SequencePayload has to be repeated here.
constexpr int kFrameIdBits = 10;          // 7 delta bits + 3 more, as written below
constexpr int kRemovalTimeBits = 5;       // buffer_removal_time_length_minus_1 = 4
constexpr int kPresentationTimeBits = 6;  // frame_presentation_time_length_minus_1 = 5
constexpr int kOrderHintBits = 7;

// Writes the sequence header in the order the standard gives. A flag written here as 0 or 1 often
// decides whether later fields exist, in this header or in the frame headers, so no line can be
// moved or changed alone.
Bytes SequencePayload(const SequenceFields& fields) {
  BitWriter bits;
  bits.Put(0, 3);  // seq_profile
  bits.Put(0, 1);  // still_picture
  bits.Put(fields.reduced_still, 1);
  if (fields.reduced_still) {
    bits.Put(0, 5);  // seq_level_idx
  } else {
    bits.Put(fields.decoder_model, 1);  // timing_info_present_flag
    if (fields.decoder_model) {
      bits.Put(1, 32);   // num_units_in_display_tick
      bits.Put(25, 32);  // time_scale
      // With 0 no tick count follows here, and shown frames carry their own presentation time,
      // which FramePayload writes.
      bits.Put(0, 1);    // equal_picture_interval
      bits.Put(1, 1);    // decoder_model_info_present_flag
      // 9 means 10 bits, the width of the two buffer delays written for an operating point below.
      bits.Put(9, 5);    // buffer_delay_length_minus_1
      bits.Put(1, 32);   // num_units_in_decoding_tick
      bits.Put(kRemovalTimeBits - 1, 5);
      bits.Put(kPresentationTimeBits - 1, 5);
    }
    // With 0 the operating points below carry no display delay fields.
    bits.Put(0, 1);  // initial_display_delay_present_flag
    bits.Put(fields.operating_points - 1, 5);
    // In the 12-bit value the low eight bits name temporal layers and the top four spatial ones:
    // 0x303 is layers 0 and 1 of both kinds, 0x101 layer 0 of both. A single point writes 0, which
    // means no layers are described.
    for (int i = 0; i < fields.operating_points; ++i) {
      // Two points: all layers, then the base layer alone.
      bits.Put(fields.operating_points == 1 ? 0 : (i == 0 ? 0x303 : 0x101), 12);
      // A level of 7 or less has no tier bit after it, so 0 keeps the point short.
      bits.Put(0, 5);  // seq_level_idx
      if (fields.decoder_model) {
        // Set for every point, which is why FramePayload writes a removal time for every point as
        // well.
        bits.Put(1, 1);   // decoder_model_present_for_this_op
        bits.Put(0, 10);  // decoder_buffer_delay
        bits.Put(0, 10);  // encoder_buffer_delay
        bits.Put(0, 1);   // low_delay_mode_flag
      }
    }
  }
  // Widths of the two size fields below: 7 means 8 bits for the width, 6 means 7 bits for the
  // height. The default 159 and the fixed 95 give 160x96 pixels, and width_minus_1 must stay
  // within 255.
  bits.Put(7, 4);  // frame_width_bits_minus_1
  bits.Put(6, 4);  // frame_height_bits_minus_1
  bits.Put(fields.width_minus_1, 8);
  bits.Put(95, 7);
  if (!fields.reduced_still) {
    bits.Put(fields.frame_ids, 1);
    if (fields.frame_ids) {
      bits.Put(5, 4);  // delta_frame_id_length_minus_2
      bits.Put(2, 3);  // additional_frame_id_length_minus_1
    }
  }
  bits.Put(0, 3);  // 128×128 superblocks, filter intra, intra edge filter
  if (!fields.reduced_still) {
    bits.Put(0, 4);  // interintra, masked compound, warped motion, dual filter
    // Order hints being on is what makes the next two flags, the 3-bit hint length and the hint in
    // the frame header exist.
    bits.Put(1, 1);  // enable_order_hint
    bits.Put(0, 2);  // jnt_comp, ref_frame_mvs
    // Leaves the choice to the frames, so a frame header has an allow_screen_content_tools bit. It
    // also makes the integer motion vector flag below exist.
    bits.Put(1, 1);  // seq_choose_screen_content_tools
    bits.Put(1, 1);  // seq_choose_integer_mv
    bits.Put(kOrderHintBits - 1, 3);
  }
  bits.Put(0, 32);  // what follows (superres, colour, film grain) is not read
  return bits.Take();
}

// The defaults describe a shown inter frame that refreshes nothing, so a test case names just the
// field that departs from it.
struct FrameFields {
  bool show_existing = false;
  int frame_type = platform::reader::kInterFrame;
  bool show_frame = true;
  bool error_resilient = false;
  int refresh = 0;
};

// Writes a frame header up to refresh_frame_flags, leaving out the fields that the sequence or the
// frame type implies. With a plain sequence and default fields that value starts at bit 18, and
// the payload is 18 + 8 + 32 = 58 bits, or 8 bytes.
Bytes FramePayload(const SequenceFields& sequence, const FrameFields& frame) {
  using platform::reader::kKeyFrame;
  using platform::reader::kSwitchFrame;
  BitWriter bits;
  // A shown key frame implies error resilience and a refresh of all eight slots, so neither field
  // is written for it.
  const bool shown_key = frame.frame_type == kKeyFrame && frame.show_frame;
  // A reduced still picture has none of these fields: its header begins at disable_cdf_update.
  if (!sequence.reduced_still) {
    bits.Put(frame.show_existing, 1);
    if (frame.show_existing) {
      // Nothing more is written for a frame shown again, so the payload is the single byte 0x80: a
      // one, three zeros and the padding.
      bits.Put(0, 3);  // frame_to_show_map_idx
      return bits.Take();
    }
    bits.Put(frame.frame_type, 2);
    bits.Put(frame.show_frame, 1);
    if (frame.show_frame && sequence.decoder_model) {
      bits.Put(0, kPresentationTimeBits);
    }
    if (!frame.show_frame) {
      bits.Put(1, 1);  // showable_frame
    }
    if (frame.frame_type != kSwitchFrame && !shown_key) {
      bits.Put(frame.error_resilient, 1);
    }
  }
  bits.Put(0, 1);  // disable_cdf_update
  // Being 0, it is not followed by a force_integer_mv bit.
  bits.Put(0, 1);  // allow_screen_content_tools
  if (sequence.frame_ids) {
    bits.Put(0x2AA, kFrameIdBits);
  }
  if (!sequence.reduced_still) {
    // A switch frame implies this flag, so the bit is absent.
    if (frame.frame_type != kSwitchFrame) {
      bits.Put(0, 1);  // frame_size_override_flag
    }
    // The 5 is the order hint that ReadsRefreshWhereverTheSequencePutsIt expects to read back.
    bits.Put(5, kOrderHintBits);
  }
  // Frame type 2 is AV1's intra-only frame. It has no primary_ref_frame, but unlike a shown key
  // frame it does carry refresh flags.
  const bool intra = frame.frame_type == kKeyFrame || frame.frame_type == 2;
  const bool resilient = frame.error_resilient || frame.frame_type == kSwitchFrame || shown_key;
  if (!intra && !resilient) {
    bits.Put(0, 3);  // primary_ref_frame
  }
  // One removal time per operating point follows the flag. With one point this moves
  // refresh_frame_flags by 1 + 5 = 6 bits.
  if (sequence.decoder_model) {
    bits.Put(1, 1);  // buffer_removal_time_present_flag
    for (int i = 0; i < sequence.operating_points; ++i) {
      bits.Put(0x15, kRemovalTimeBits);
    }
  }
  // One bit for each of the eight reference slots: 0x10 refreshes slot 4, and 0 leaves all of them
  // as they were.
  if (frame.frame_type != kSwitchFrame && !shown_key) {
    bits.Put(frame.refresh, 8);
  }
  bits.Put(0xA5A5A5A5, 32);  // the rest of the header and the tiles, not read
  return bits.Take();
}

// An OBU with a size field (or none, running to the end) and optionally an
// extension header.
Bytes Obu(int type, const Bytes& payload, bool with_size = true, int temporal_id = -1,
          int spatial_id = 0) {
  // A negative temporal_id means no extension header, and spatial_id is then ignored.
  const bool extension = temporal_id >= 0;
  // The type sits in bits 3 to 6, above the extension and size flags; the top and lowest bits must
  // stay 0. Type 9 with a size gives 9 << 3 | 2 = 0x4A.
  Bytes obu = {
      static_cast<std::uint8_t>(type << 3 | (extension ? 0x04 : 0) | (with_size ? 0x02 : 0))};
  if (extension) {
    // Three bits of temporal id, two of spatial id and three reserved zeros: temporal 1 gives
    // 0x20, spatial 1 gives 0x08.
    obu.push_back(static_cast<std::uint8_t>(temporal_id << 5 | spatial_id << 3));
  }
  if (with_size) {
    std::size_t size = payload.size();
    // The size goes out seven bits at a time, lowest first, with the top bit set while more bytes
    // follow: 200 becomes 0xC8 0x01. The test comes at the end of the loop so that an empty
    // payload still gets its size byte of 0.
    do {
      obu.push_back(static_cast<std::uint8_t>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
      size >>= 7;
    } while (size > 0);
  }
  obu.insert(obu.end(), payload.begin(), payload.end());
  return obu;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

const Bytes kDelimiter = Obu(platform::reader::kObuTemporalDelimiter, {});

Bytes FrameObu(const SequenceFields& sequence, const FrameFields& frame) {
  return Obu(platform::reader::kObuFrame, FramePayload(sequence, frame));
}

// A unit of one shown inter frame that refreshes nothing: the one kind the
// engine withholds.
Bytes PlainUnit(const SequenceFields& sequence = {}) {
  // With the plain sequence this is 12 bytes: two for the delimiter and ten for the frame, whose
  // 8-byte payload follows a header byte and a size byte.
  return Join({kDelimiter, FrameObu(sequence, {})});
}

// One row of the table below. `sequence` describes the header placed in the extradata; when
// sequence_in_extradata is false, the state starts with none and can learn one only from the
// units.
struct UnitCase {
  std::string name;
  SequenceFields sequence;
  bool sequence_in_extradata = true;
  std::vector<Bytes> units;  // read in order; the verdict is on the last
  bool withholdable;
  // Whether a cut inside the last unit's last OBU can be seen: not when
  // that OBU has no size field and the cut falls after the fields read.
  bool cut_visible = true;
};

// GoogleTest finds this by argument type and prints the case's name instead of its bytes.
void PrintTo(const UnitCase& unit, std::ostream* out) {
  *out << unit.name;
}

std::vector<UnitCase> UnitCases() {
  using platform::reader::kObuFrameHeader;
  using platform::reader::kObuMetadata;
  using platform::reader::kObuPadding;
  using platform::reader::kObuSequenceHeader;
  using platform::reader::kObuTileGroup;
  using platform::reader::kObuTileList;
  const SequenceFields plain;
  const SequenceFields modelled{.decoder_model = true, .frame_ids = true};
  const SequenceFields scalable{.operating_points = 2};
  const SequenceFields wider{.width_minus_1 = 175};
  const SequenceFields still{.reduced_still = true};
  const Bytes hidden_frame = FrameObu(plain, {.show_frame = false});
  const Bytes seq = Obu(kObuSequenceHeader, SequencePayload(plain));
  Bytes many = kDelimiter;
  // The `<=` makes one frame more than the bound. Each of them alone could be withheld, so the
  // count is the only reason to send the unit.
  for (int i = 0; i <= platform::reader::kMaxAv1FramesPerUnit; ++i) {
    const Bytes frame = FrameObu(plain, {});
    many.insert(many.end(), frame.begin(), frame.end());
  }
  // Some rows differ by little. A packet header that replaces a different one from the extradata
  // is accepted, while two different headers within the packets are not. Temporal id 1 is accepted
  // under a single operating point, spatial id 1 is not.
  return {
      {"InterFrameRefreshingNothing", plain, true, {PlainUnit()}, true},
      {"DecoderModelAndFrameIds", modelled, true, {PlainUnit(modelled)}, true},
      {"HiddenAndShownFramesRefreshingNothing",
       plain,
       true,
       {Join({kDelimiter, hidden_frame, FrameObu(plain, {})})},
       true},
      {"FrameHeaderThenTileGroup",
       plain,
       true,
       {Join({kDelimiter, Obu(kObuFrameHeader, FramePayload(plain, {})),
              Obu(kObuTileGroup, {1, 2, 3})})},
       true},
      {"MetadataAndPadding",
       plain,
       true,
       {Join({kDelimiter, Obu(kObuMetadata, {1, 0}), FrameObu(plain, {}), Obu(kObuPadding, {0})})},
       true},
      {"LastObuWithoutSize",
       plain,
       true,
       {Join({kDelimiter, Obu(platform::reader::kObuFrame, FramePayload(plain, {}), false)})},
       true,
       false},
      {"TemporalLayerOfOnePoint",
       plain,
       true,
       {Join({kDelimiter, Obu(platform::reader::kObuFrame, FramePayload(plain, {}), true, 1)})},
       true},
      {"SequenceRepeatedUnchanged", plain, true, {Join({kDelimiter, seq}), PlainUnit()}, true},
      {"SequenceOnlyInPackets", plain, false, {Join({kDelimiter, seq}), PlainUnit()}, true},
      // The packets' header replaces the extradata's (SVT-AV1's differ in
      // the colour description).
      {"ExtradataDiffersFromPackets",
       plain,
       true,
       {Join({kDelimiter, Obu(kObuSequenceHeader, SequencePayload(wider))}), PlainUnit()},
       true},
      // Each of these must be sent.
      {"RefreshesASlot",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {.refresh = 0x10})})},
       false},
      {"HiddenFrameRefreshingASlot",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {.show_frame = false, .refresh = 0x01}),
              FrameObu(plain, {})})},
       false},
      {"ShowsAnExistingFrame",
       plain,
       true,
       {Join({kDelimiter, Obu(kObuFrameHeader, FramePayload(plain, {.show_existing = true}))})},
       false},
      {"ErrorResilient",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {.error_resilient = true})})},
       false},
      {"ShownKeyFrame",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {.frame_type = platform::reader::kKeyFrame})})},
       false},
      {"SwitchFrame",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {.frame_type = platform::reader::kSwitchFrame})})},
       false},
      {"CarriesTheSequenceHeader",
       plain,
       true,
       {Join({kDelimiter, seq, FrameObu(plain, {})})},
       false},
      {"ReducedStillPicture", still, true, {PlainUnit(still)}, false},
      {"NoSequenceHeaderKnown", plain, false, {PlainUnit()}, false},
      {"SequenceHeaderChangedBetweenPackets",
       plain,
       true,
       {Join({kDelimiter, seq}),
        Join({kDelimiter, Obu(kObuSequenceHeader, SequencePayload(wider))}), PlainUnit()},
       false},
      {"TwoOperatingPoints", scalable, true, {PlainUnit(scalable)}, false},
      {"SpatialLayer",
       plain,
       true,
       {Join({kDelimiter, Obu(platform::reader::kObuFrame, FramePayload(plain, {}), true, 0, 1)})},
       false},
      {"TileGroupOfAFrameBegunElsewhere",
       plain,
       true,
       {Join({kDelimiter, Obu(kObuTileGroup, {1, 2, 3}), FrameObu(plain, {})})},
       false},
      {"TileList",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {}), Obu(kObuTileList, {0})})},
       false},
      {"ReservedObuType",
       plain,
       true,
       {Join({kDelimiter, FrameObu(plain, {}), Obu(9, {0})})},
       false},
      {"NoFrame", plain, true, {kDelimiter}, false},
      {"MoreFramesThanTheBound", plain, true, {many}, false},
  };
}

Av1State StateFor(const UnitCase& unit) {
  Av1State state;
  if (unit.sequence_in_extradata) {
    // As MP4 and Matroska carry it: an av1C record, then the OBU.
    Bytes record = {0x81, 0x00, 0x0C, 0x00};
    // The OBU follows the four record bytes directly. Other tests here pass the bare OBU without a
    // record, so TakeExtradata has to accept both forms.
    const Bytes seq = Obu(platform::reader::kObuSequenceHeader, SequencePayload(unit.sequence));
    record.insert(record.end(), seq.begin(), seq.end());
    state.TakeExtradata(record.data(), record.size());
  }
  return state;
}

class Units : public testing::TestWithParam<UnitCase> {};

TEST_P(Units, WithheldOnlyWhenCertain) {
  const UnitCase& unit = GetParam();
  Av1State state = StateFor(unit);
  bool verdict = false;
  // One state goes through all the units, so a sequence header in an earlier unit bears on a later
  // one. The verdict is overwritten each time and just the last is checked.
  for (const Bytes& bytes : unit.units) {
    verdict = IsWithholdable(bytes.data(), bytes.size(), state);
  }
  EXPECT_EQ(verdict, unit.withholdable);
}

// A withholdable unit cut inside one of its OBUs is never withheld: the cut
// may have taken a frame that refreshes a slot. (Cut between OBUs, what is
// left is a shorter unit of its own.)
TEST_P(Units, CutInsideAnObuIsSent) {
  const UnitCase& unit = GetParam();
  // Other cases pass without checking anything: they are sent even when whole, or their cut cannot
  // be noticed.
  if (!unit.withholdable || !unit.cut_visible) {
    return;
  }
  const Bytes& last = unit.units.back();
  std::vector<std::size_t> boundaries;
  // Steps from OBU to OBU to note where each begins. For the 12-byte plain unit these are 0 and 2,
  // so the cuts tried are 1 and 3 to 11.
  for (std::size_t at = 0; at < last.size();) {
    platform::reader::Av1Obu obu;
    std::size_t consumed = 0;
    ASSERT_TRUE(platform::reader::ReadAv1Obu(last.data() + at, last.size() - at, &obu, &consumed));
    boundaries.push_back(at);
    at += consumed;
  }
  for (std::size_t length = 1; length < last.size(); ++length) {
    if (std::find(boundaries.begin(), boundaries.end(), length) != boundaries.end()) {
      continue;
    }
    // A new state for each cut, since reading a unit can change the state. The earlier units are
    // replayed first, their verdicts ignored, so that the cut unit meets the same sequence header
    // as the whole one did.
    Av1State state = StateFor(unit);
    for (std::size_t i = 0; i + 1 < unit.units.size(); ++i) {
      IsWithholdable(unit.units[i].data(), unit.units[i].size(), state);
    }
    // Copied, so that a read past the cut reads past the allocation.
    const Bytes cut(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(IsWithholdable(cut.data(), cut.size(), state)) << "cut at " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Crafted, Units, testing::ValuesIn(UnitCases()),
                         [](const testing::TestParamInfo<UnitCase>& info) {
                           // GoogleTest allows only letters, digits and underscores here and needs
                           // the names to differ, which binds the names in UnitCases.
                           return info.param.name;
                         });

// The reader finds refresh_frame_flags where the sequence puts it, under
// every combination of the fields that move it.
TEST(Av1FrameHeader, ReadsRefreshWhereverTheSequencePutsIt) {
  // The fields move the value: it starts at bit 18 for a plain shown frame and at bit 40 with a
  // decoder model (6 + 6 bits) and frame ids (10 bits). A read one bit late would give 0x2D
  // instead of 0x96.
  for (const bool decoder_model : {false, true}) {
    for (const bool frame_ids : {false, true}) {
      for (const bool shown : {false, true}) {
        const SequenceFields sequence{.decoder_model = decoder_model, .frame_ids = frame_ids};
        Av1State state;
        const Bytes seq = Obu(platform::reader::kObuSequenceHeader, SequencePayload(sequence));
        state.TakeExtradata(seq.data(), seq.size());
        const Bytes unit = FrameObu(sequence, {.show_frame = shown, .refresh = 0x96});
        const platform::reader::Av1Unit read =
            platform::reader::ReadAv1TemporalUnit(unit.data(), unit.size(), state);
        SCOPED_TRACE(testing::Message()
                     << "model " << decoder_model << " ids " << frame_ids << " shown " << shown);
        // These two stop the test on failure, because frames[0] means something only after a
        // successful read that found a frame.
        ASSERT_TRUE(read.readable);
        ASSERT_EQ(read.frame_count, 1);
        EXPECT_EQ(read.frames[0].refresh_frame_flags, 0x96);
        EXPECT_EQ(read.frames[0].show_frame, shown);
        EXPECT_EQ(read.frames[0].order_hint, 5u);
      }
    }
  }
}

TEST(Av1Obu, MalformedHeadersAreRefused) {
  const Bytes payload = {1, 2, 3};
  const Bytes good = Obu(platform::reader::kObuPadding, payload);
  // Each case breaks one rule. The size of 4 has three bytes behind it; the long size still asks
  // for more after eight bytes; 0x10 in a fifth size byte stands for 16 << 28, or 2^32. 0x7C is a
  // padding header that announces an extension and then ends, and 0x7E is followed by an extension
  // with a low reserved bit set.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"forbidden bit",
       Join({{static_cast<std::uint8_t>(good[0] | 0x80)}, {good.begin() + 1, good.end()}})},
      {"reserved bit",
       Join({{static_cast<std::uint8_t>(good[0] | 0x01)}, {good.begin() + 1, good.end()}})},
      {"size past the end", {good[0], 4, 1, 2, 3}},
      {"endless size", {good[0], 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"size beyond 32 bits", {good[0], 0x80, 0x80, 0x80, 0x80, 0x10}},
      {"extension cut off", {0x7C}},
      {"extension reserved bits", {0x7E, 0x01, 0x00}},
  };
  platform::reader::Av1Obu obu;
  std::size_t consumed = 0;
  // The undamaged OBU is read first, so the refusals below come from the damage. Its five consumed
  // bytes are the header, the size and the payload of three.
  ASSERT_TRUE(platform::reader::ReadAv1Obu(good.data(), good.size(), &obu, &consumed));
  EXPECT_EQ(consumed, good.size());
  EXPECT_EQ(obu.payload_size, payload.size());
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(platform::reader::ReadAv1Obu(bytes.data(), bytes.size(), &obu, &consumed)) << name;
  }
}

// Random bytes, and a withholdable unit with one bit flipped, through every
// reader: nothing is read outside the bytes (the sanitizer builds and the
// fuzz target catch it), and random bytes are almost never a well-formed unit
// of frames that refresh nothing.
TEST(Av1RandomBytes, AreReadSafely) {
  constexpr int kRounds = 20000;
  constexpr std::size_t kMaxLength = 48;
  // Half the rounds use random bytes, so this is 100 of 10000, or one percent.
  constexpr int kMostRandomWithheld = kRounds / 200;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(12);
  const Bytes plain = PlainUnit();
  int random_withheld = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Rebuilt each round because TakeExtradata below feeds the state damaged bytes, which would
    // otherwise affect the next verdict.
    Av1State state = StateFor({"", {}, true, {}, false});
    Bytes bytes;
    const bool flipped = round % 2 == 1;
    if (flipped) {
      bytes = plain;
      bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    } else {
      // Lengths run from 0 to 47, so empty input is tried too.
      bytes.resize(random() % kMaxLength);
      for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
      }
    }
    const bool withheld = IsWithholdable(bytes.data(), bytes.size(), state);
    // Flipped units are left out of the count: a flip in the bits after the refresh flags, for
    // one, leaves a unit that may rightly be withheld.
    random_withheld += !flipped && withheld ? 1 : 0;
    platform::reader::Av1Sequence sequence;
    // The result is ignored on purpose: whatever `sequence` then holds goes to the frame header
    // reader, which must keep within the bytes even so.
    platform::reader::ReadAv1SequenceHeader(bytes.data(), bytes.size(), &sequence);
    platform::reader::Av1FrameHeader header;
    const platform::reader::Av1Obu obu{.payload = bytes.data(), .payload_size = bytes.size()};
    platform::reader::ReadAv1FrameHeader(obu, sequence, &header);
    state.TakeExtradata(bytes.data(), bytes.size());
  }
  EXPECT_LE(random_withheld, kMostRandomWithheld);
}

// ---- The seam ---------------------------------------------------------------

constexpr std::int64_t kTarget = 100;

// One call sequence on the seam. The first two kinds are packets, passed to Release and then to
// Hold; kEnd passes a null packet to Release alone, and kForget stands for a seek.
struct Step {
  enum Kind { kUnreferenced, kReferenced, kEnd, kForget } kind;
  std::int64_t pts = AV_NOPTS_VALUE;
  std::optional<std::int64_t> released{};  // the held unit given back, by its time
  bool held = false;                       // whether this packet is held back
};

// `dropped` is the total after the last step. Units given back, forgotten or still held do not
// count.
struct SeamCase {
  std::string name;
  std::vector<Step> steps;
  int dropped;
};

void PrintTo(const SeamCase& seam, std::ostream* out) {
  *out << seam.name;
}

std::vector<SeamCase> SeamCases() {
  using enum Step::Kind;
  // With the target at 100, the first case holds 40, drops it when 80 arrives, holds 80 and drops
  // that at 100, since a time equal to the target is enough: two dropped. In
  // EarlierPacketSendsTheHeldOne, 60 comes after 80, so 80 is given back although both precede the
  // target, and 60 is held in its place.
  return {
      {"LaterUnitAtOrBeforeTargetDropsTheHeldOne",
       {{kUnreferenced, 40, {}, true}, {kUnreferenced, 80, {}, true}, {kReferenced, 100}, {kEnd}},
       2},
      {"UnitAfterTargetSendsTheHeldOneFirst",
       {{kUnreferenced, 80, {}, true}, {kReferenced, 120, 80}},
       0},
      {"UnreferencedAfterTargetIsNotHeld",
       {{kUnreferenced, 80, {}, true}, {kUnreferenced, 120, 80, false}},
       0},
      {"EndSendsTheHeldOne", {{kUnreferenced, 80, {}, true}, {kEnd, AV_NOPTS_VALUE, 80}}, 0},
      {"UntimedPacketSendsTheHeldOne",
       {{kUnreferenced, 80, {}, true}, {kReferenced, AV_NOPTS_VALUE, 80}},
       0},
      {"EarlierPacketSendsTheHeldOne",
       {{kUnreferenced, 80, {}, true}, {kUnreferenced, 60, 80, true}},
       0},
      {"ReferencedIsNeverHeld", {{kReferenced, 40}, {kReferenced, 80}, {kEnd}}, 0},
      {"UntimedIsNeverHeld", {{kUnreferenced, AV_NOPTS_VALUE}, {kEnd}}, 0},
      {"SeekForgetsTheHeldOne",
       {{kUnreferenced, 80, {}, true}, {kForget}, {kReferenced, 40}, {kEnd}},
       0},
  };
}

// An AV1 stream whose extradata carries the plain sequence header.
struct FakeAv1Stream {
  // The extradata comes from FFmpeg's allocator because avcodec_parameters_free releases it
  // together with the parameters. The zeroed padding after it is what FFmpeg asks of extradata and
  // is not counted in extradata_size.
  FakeAv1Stream() {
    const Bytes seq = Obu(platform::reader::kObuSequenceHeader, SequencePayload({}));
    parameters->codec_id = AV_CODEC_ID_AV1;
    parameters->extradata =
        static_cast<std::uint8_t*>(av_mallocz(seq.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(seq.begin(), seq.end(), parameters->extradata);
    parameters->extradata_size = static_cast<int>(seq.size());
    // A borrowed pointer: `parameters` stays the owner, and the stream is never handed to FFmpeg
    // to free.
    stream.codecpar = parameters.get();
  }
  struct ParametersDeleter {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
  };
  std::unique_ptr<AVCodecParameters, ParametersDeleter> parameters{avcodec_parameters_alloc()};
  AVStream stream{};
};

class Seam : public testing::TestWithParam<SeamCase> {};

TEST_P(Seam, HoldsBackUntilTheNextPacketShows) {
  const SeamCase& seam = GetParam();
  FakeAv1Stream av1;
  platform::reader::Av1Withholding withholding(av1.stream);
  const Bytes unreferenced = PlainUnit();
  const Bytes referenced = Join({kDelimiter, FrameObu({}, {.refresh = 0x10})});
  for (std::size_t i = 0; i < seam.steps.size(); ++i) {
    const Step& step = seam.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // No packet goes through on this step, so its `released` and `held` are not checked.
    if (step.kind == Step::kForget) {
      withholding.Forget();
      continue;
    }
    AVPacket packet{};
    const Bytes& bytes = step.kind == Step::kUnreferenced ? unreferenced : referenced;
    // The packet borrows the vector's bytes and has no reference-counted buffer. Both vectors live
    // outside the loop, so the bytes of a held unit are still there on later steps.
    packet.data = const_cast<std::uint8_t*>(bytes.data());
    packet.size = static_cast<int>(bytes.size());
    packet.pts = step.pts;
    // Release comes before Hold, as it settles the fate of the unit held so far before this packet
    // may take its place.
    const AVPacket* released =
        withholding.Release(step.kind == Step::kEnd ? nullptr : &packet, kTarget);
    // An empty optional stands for nothing given back, so a unit released unexpectedly fails here
    // as well as a missing one.
    EXPECT_EQ(released != nullptr ? std::optional<std::int64_t>(released->pts) : std::nullopt,
              step.released);
    if (released != nullptr) {
      // What is given back is the unit itself.
      EXPECT_TRUE(Bytes(released->data, released->data + released->size) == unreferenced);
    }
    if (step.kind != Step::kEnd) {
      EXPECT_EQ(withholding.Hold(packet, kTarget), step.held);
    }
  }
  EXPECT_EQ(withholding.dropped(), seam.dropped);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Seam, testing::ValuesIn(SeamCases()),
                         [](const testing::TestParamInfo<SeamCase>& info) {
                           return info.param.name;
                         });

TEST(Seam, OtherCodecsAreNeverHeld) {
  FakeAv1Stream h264;
  // Only the codec id differs: the extradata and the unit are those that are held for AV1. It is
  // changed before Av1Withholding is built from the stream.
  h264.parameters->codec_id = AV_CODEC_ID_H264;
  platform::reader::Av1Withholding withholding(h264.stream);
  const Bytes unit = PlainUnit();
  AVPacket packet{};
  packet.data = const_cast<std::uint8_t*>(unit.data());
  packet.size = static_cast<int>(unit.size());
  packet.pts = 40;
  EXPECT_EQ(withholding.Release(&packet, kTarget), nullptr);
  EXPECT_FALSE(withholding.Hold(packet, kTarget));
}

}  // namespace
}  // namespace frame_tests
