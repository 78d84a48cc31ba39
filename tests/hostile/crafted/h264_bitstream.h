// A minimal H.264 writer for pictures of any size at almost no cost in
// bytes: an IDR picture of flat grey (every macroblock I_16x16 with DC
// prediction and no residual, about one byte each), then P pictures whose
// macroblocks are all skipped (a dozen bytes each, whatever the size). Every
// picture is a reference, so a decoder keeps as many as the stream allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bit_writer.h"

namespace crafted {

enum class H264Layout {
  kHigh420x8,   // High profile, 4:2:0, 8 bits
  kHigh444x14,  // High 4:4:4 Predictive profile, 4:4:4, 14 bits
};

struct H264Recipe {
  int width = 64;   // pixels; even for 4:2:0
  int height = 48;  // pixels; even for 4:2:0
  H264Layout layout = H264Layout::kHigh420x8;
  int max_ref_frames = 1;
  int level_idc = 40;  // ten times the level number: 62 is level 6.2
  int p_frames = 0;
  int frame_rate = 25;  // whole frames a second, in the stream's timing information
};

// The grey every picture shows, at 8 bits: mid-scale in all three planes.
inline constexpr int kFlatSample = 128;

// Sequence and picture parameter sets as NAL units without start codes (what
// an MP4 sample description holds).
ByteString SequenceParameterSet(const H264Recipe& recipe);
ByteString PictureParameterSet();

// The pictures as NAL units without start codes: the IDR picture first, then
// recipe.p_frames P pictures.
std::vector<ByteString> PictureUnits(const H264Recipe& recipe);

// The stream as Annex B access units: the first holds the parameter sets and
// the IDR picture, each further one a single P picture.
std::vector<ByteString> AccessUnits(const H264Recipe& recipe);

// The avcC record of an MP4 sample description: the parameter sets, with
// NAL unit lengths of four bytes.
ByteString AvcDecoderConfiguration(const H264Recipe& recipe);

// The access units one after the other, as a raw .h264 file would hold them.
ByteString AnnexBStream(const H264Recipe& recipe);

// Writes bytes to file; false when it cannot.
bool WriteFile(const std::filesystem::path& file, const ByteString& bytes);

}  // namespace crafted
