// The coverage table: one small numbered clip for each codec and container
// pair that the ffmpeg tool here can make, in the containers such codecs are
// usually found in.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fixtures/numbered_video.h"

namespace coverage_tests {

// Every clip is asked for at this second, which falls in its middle.
inline constexpr int kGrabSecond = 1;

struct CoverageRow {
  std::string name;  // stable: Codec_Container
  test_fixtures::NumberedVideo recipe;
  // The width a player shows: the coded one, unless the format's pixels are
  // not square.
  int display_width = 0;
  int DisplayWidth() const { return display_width > 0 ? display_width : recipe.width; }
  int RateNumber() const { return std::stoi(recipe.rate); }
  // The frame on screen at kGrabSecond: the clips have whole frame rates and
  // no reordering delay, and count from their first frame.
  int ExpectedFrame() const { return kGrabSecond * RateNumber(); }
};

const std::vector<CoverageRow>& CoverageRows();

void PrintTo(const CoverageRow& row, std::ostream* out);

}  // namespace coverage_tests
