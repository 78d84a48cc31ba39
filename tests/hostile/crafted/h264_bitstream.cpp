#include "h264_bitstream.h"

#include <fstream>

namespace crafted {

namespace {

constexpr int kMacroblockSize = 16;

constexpr int kProfileHigh = 100;
constexpr int kProfileHigh444Predictive = 244;
constexpr int kChroma420 = 1;
constexpr int kChroma444 = 3;
constexpr int kDeepBitsAbove8 = 6;  // 14-bit samples

// frame_num wraps at 2^16; every picture is a reference, so a long stream
// wraps many times, which decoders handle as a matter of course.
constexpr int kLog2MaxFrameNum = 16;
constexpr int kLog2MaxFrameNumMinus4 = kLog2MaxFrameNum - 4;
// Picture order from frame_num alone: no B pictures, no reordering.
constexpr int kPicOrderCountFromFrameNum = 2;

constexpr int kNalRefIdcHighest = 3;
constexpr int kNalRefIdcReference = 2;
constexpr int kNalSliceNonIdr = 1;
constexpr int kNalSliceIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

constexpr int kSliceTypeAllP = 5;
constexpr int kSliceTypeAllI = 7;

// I_16x16, prediction mode 2 (DC), no chroma and no luma coefficients.
constexpr int kMbTypeI16x16DcNoResidual = 3;
constexpr int kIntraChromaDc = 0;
// coeff_token for "no coefficients" when the neighbours have none (0 <= nC < 2).
constexpr int kCoeffTokenNone = 1;
constexpr int kCoeffTokenNoneBits = 1;

const ByteString kStartCode = {0, 0, 0, 1};
constexpr std::uint8_t kAvcConfigurationVersion = 1;
constexpr std::uint8_t kFourByteLengths = 0xFF;          // reserved ones, lengthSizeMinusOne = 3
constexpr std::uint8_t kOneSequenceParameterSet = 0xE1;  // reserved ones, one set

bool IsHigh444(const H264Recipe& recipe) {
  return recipe.layout == H264Layout::kHigh444x14;
}

int MacroblocksAcross(int pixels) {
  return (pixels + kMacroblockSize - 1) / kMacroblockSize;
}

void WriteTiming(BitWriter& bits, const H264Recipe& recipe) {
  bits.Flag(false);  // aspect_ratio_info_present_flag
  bits.Flag(false);  // overscan_info_present_flag
  bits.Flag(false);  // video_signal_type_present_flag
  bits.Flag(false);  // chroma_loc_info_present_flag
  bits.Flag(true);   // timing_info_present_flag
  // A frame is two ticks.
  bits.Bits(1, 32);                                                  // num_units_in_tick
  bits.Bits(static_cast<std::uint32_t>(2 * recipe.frame_rate), 32);  // time_scale
  bits.Flag(true);                                                   // fixed_frame_rate_flag
  bits.Flag(false);  // nal_hrd_parameters_present_flag
  bits.Flag(false);  // vcl_hrd_parameters_present_flag
  bits.Flag(false);  // pic_struct_present_flag
  bits.Flag(false);  // bitstream_restriction_flag: the decoder sizes its buffer from the level
}

ByteString IdrSlice(const H264Recipe& recipe) {
  BitWriter bits;
  bits.UnsignedGolomb(0);  // first_mb_in_slice
  bits.UnsignedGolomb(kSliceTypeAllI);
  bits.UnsignedGolomb(0);          // pic_parameter_set_id
  bits.Bits(0, kLog2MaxFrameNum);  // frame_num
  bits.UnsignedGolomb(0);          // idr_pic_id
  bits.Flag(false);                // no_output_of_prior_pics_flag
  bits.Flag(false);                // long_term_reference_flag
  bits.SignedGolomb(0);            // slice_qp_delta
  const long macroblocks =
      static_cast<long>(MacroblocksAcross(recipe.width)) * MacroblocksAcross(recipe.height);
  for (long mb = 0; mb < macroblocks; ++mb) {
    bits.UnsignedGolomb(kMbTypeI16x16DcNoResidual);
    if (!IsHigh444(recipe)) {
      bits.UnsignedGolomb(kIntraChromaDc);
    }
    bits.SignedGolomb(0);  // mb_qp_delta
    // The DC block of luma, and at 4:4:4 of Cb and Cr, which are coded as luma.
    for (int plane = 0; plane < (IsHigh444(recipe) ? 3 : 1); ++plane) {
      bits.Bits(kCoeffTokenNone, kCoeffTokenNoneBits);
    }
  }
  bits.TrailingBits();
  return bits.Take();
}

ByteString SkippedPSlice(const H264Recipe& recipe, int frame_num) {
  BitWriter bits;
  bits.UnsignedGolomb(0);  // first_mb_in_slice
  bits.UnsignedGolomb(kSliceTypeAllP);
  bits.UnsignedGolomb(0);  // pic_parameter_set_id
  bits.Bits(static_cast<std::uint32_t>(frame_num) & ((1u << kLog2MaxFrameNum) - 1),
            kLog2MaxFrameNum);
  bits.Flag(false);      // num_ref_idx_active_override_flag
  bits.Flag(false);      // ref_pic_list_modification_flag_l0
  bits.Flag(false);      // adaptive_ref_pic_marking_mode_flag: sliding window
  bits.SignedGolomb(0);  // slice_qp_delta
  bits.UnsignedGolomb(static_cast<std::uint32_t>(MacroblocksAcross(recipe.width) *
                                                 MacroblocksAcross(recipe.height)));
  bits.TrailingBits();
  return bits.Take();
}

void Append(ByteString& to, const ByteString& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

ByteString SequenceParameterSet(const H264Recipe& recipe) {
  const bool high444 = IsHigh444(recipe);
  BitWriter bits;
  bits.Bits(high444 ? kProfileHigh444Predictive : kProfileHigh, 8);
  bits.Bits(0, 8);  // constraint_set flags and reserved bits
  bits.Bits(static_cast<std::uint32_t>(recipe.level_idc), 8);
  bits.UnsignedGolomb(0);  // seq_parameter_set_id
  bits.UnsignedGolomb(high444 ? kChroma444 : kChroma420);
  if (high444) {
    bits.Flag(false);  // separate_colour_plane_flag
  }
  bits.UnsignedGolomb(high444 ? kDeepBitsAbove8 : 0);  // bit_depth_luma_minus8
  bits.UnsignedGolomb(high444 ? kDeepBitsAbove8 : 0);  // bit_depth_chroma_minus8
  bits.Flag(false);                                    // qpprime_y_zero_transform_bypass_flag
  bits.Flag(false);                                    // seq_scaling_matrix_present_flag
  bits.UnsignedGolomb(kLog2MaxFrameNumMinus4);
  bits.UnsignedGolomb(kPicOrderCountFromFrameNum);
  bits.UnsignedGolomb(static_cast<std::uint32_t>(recipe.max_ref_frames));
  bits.Flag(false);  // gaps_in_frame_num_value_allowed_flag
  const int mbs_across = MacroblocksAcross(recipe.width);
  const int mbs_down = MacroblocksAcross(recipe.height);
  bits.UnsignedGolomb(static_cast<std::uint32_t>(mbs_across - 1));
  bits.UnsignedGolomb(static_cast<std::uint32_t>(mbs_down - 1));
  bits.Flag(true);  // frame_mbs_only_flag
  bits.Flag(true);  // direct_8x8_inference_flag
  const int right = mbs_across * kMacroblockSize - recipe.width;
  const int bottom = mbs_down * kMacroblockSize - recipe.height;
  const bool cropped = right != 0 || bottom != 0;
  bits.Flag(cropped);
  if (cropped) {
    // Cropping counts in chroma samples.
    const int unit = high444 ? 1 : 2;
    bits.UnsignedGolomb(0);
    bits.UnsignedGolomb(static_cast<std::uint32_t>(right / unit));
    bits.UnsignedGolomb(0);
    bits.UnsignedGolomb(static_cast<std::uint32_t>(bottom / unit));
  }
  bits.Flag(true);  // vui_parameters_present_flag
  WriteTiming(bits, recipe);
  bits.TrailingBits();
  return NalUnit(kNalRefIdcHighest, kNalSps, bits.Take());
}

ByteString PictureParameterSet() {
  BitWriter bits;
  bits.UnsignedGolomb(0);  // pic_parameter_set_id
  bits.UnsignedGolomb(0);  // seq_parameter_set_id
  bits.Flag(false);        // entropy_coding_mode_flag: CAVLC
  bits.Flag(false);        // bottom_field_pic_order_in_frame_present_flag
  bits.UnsignedGolomb(0);  // num_slice_groups_minus1
  bits.UnsignedGolomb(0);  // num_ref_idx_l0_default_active_minus1
  bits.UnsignedGolomb(0);  // num_ref_idx_l1_default_active_minus1
  bits.Flag(false);        // weighted_pred_flag
  bits.Bits(0, 2);         // weighted_bipred_idc
  bits.SignedGolomb(0);    // pic_init_qp_minus26
  bits.SignedGolomb(0);    // pic_init_qs_minus26
  bits.SignedGolomb(0);    // chroma_qp_index_offset
  bits.Flag(false);        // deblocking_filter_control_present_flag
  bits.Flag(false);        // constrained_intra_pred_flag
  bits.Flag(false);        // redundant_pic_cnt_present_flag
  bits.TrailingBits();
  return NalUnit(kNalRefIdcHighest, kNalPps, bits.Take());
}

std::vector<ByteString> PictureUnits(const H264Recipe& recipe) {
  std::vector<ByteString> units;
  units.reserve(static_cast<std::size_t>(recipe.p_frames) + 1);
  units.push_back(NalUnit(kNalRefIdcHighest, kNalSliceIdr, IdrSlice(recipe)));
  for (int frame = 1; frame <= recipe.p_frames; ++frame) {
    units.push_back(NalUnit(kNalRefIdcReference, kNalSliceNonIdr, SkippedPSlice(recipe, frame)));
  }
  return units;
}

std::vector<ByteString> AccessUnits(const H264Recipe& recipe) {
  std::vector<ByteString> units = PictureUnits(recipe);
  ByteString first;
  for (const ByteString& unit :
       {SequenceParameterSet(recipe), PictureParameterSet(), std::move(units.front())}) {
    Append(first, kStartCode);
    Append(first, unit);
  }
  units.front() = std::move(first);
  for (std::size_t i = 1; i < units.size(); ++i) {
    units[i].insert(units[i].begin(), kStartCode.begin(), kStartCode.end());
  }
  return units;
}

ByteString AvcDecoderConfiguration(const H264Recipe& recipe) {
  const ByteString sps = SequenceParameterSet(recipe);
  const ByteString pps = PictureParameterSet();
  const bool high444 = IsHigh444(recipe);
  // profile, compatibility and level are the three bytes after the SPS header.
  ByteString record = {kAvcConfigurationVersion, sps[1], sps[2], sps[3], kFourByteLengths,
                       kOneSequenceParameterSet};
  record.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
  record.push_back(static_cast<std::uint8_t>(sps.size()));
  Append(record, sps);
  record.push_back(1);  // one picture parameter set
  record.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  record.push_back(static_cast<std::uint8_t>(pps.size()));
  Append(record, pps);
  // High profiles carry the chroma format and bit depths too; reserved bits are ones.
  record.push_back(static_cast<std::uint8_t>(0xFC | (high444 ? kChroma444 : kChroma420)));
  record.push_back(static_cast<std::uint8_t>(0xF8 | (high444 ? kDeepBitsAbove8 : 0)));
  record.push_back(static_cast<std::uint8_t>(0xF8 | (high444 ? kDeepBitsAbove8 : 0)));
  record.push_back(0);  // no sequence parameter set extensions
  return record;
}

ByteString AnnexBStream(const H264Recipe& recipe) {
  ByteString stream;
  for (const ByteString& unit : AccessUnits(recipe)) {
    Append(stream, unit);
  }
  return stream;
}

bool WriteFile(const std::filesystem::path& file, const ByteString& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace crafted
