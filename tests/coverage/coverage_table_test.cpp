// The coverage table: for each codec and container pair, a small clip whose
// frames show their own numbers goes through the built tool as callers run
// it (token 0 is the video), and the JPEG must show the frame on screen at
// the second asked for, at the clip's size. It runs on both builds, so the
// lean one must decode everything the system one does.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "coverage_rows.h"
#include "fixtures/frame_number_pattern.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace coverage_tests {
namespace {

using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::StillgrabBinary;

// A run that takes longer than this is taken for a hang.
constexpr std::chrono::seconds kRunTimeout{30};

class CoverageTable : public testing::TestWithParam<CoverageRow> {};

TEST_P(CoverageTable, GrabsTheFrameOnScreenMidClip) {
  const CoverageRow& row = GetParam();
  const std::filesystem::path video = test_fixtures::MakeNumberedVideo(row.recipe);
  ASSERT_FALSE(video.empty()) << "the ffmpeg tool could not make the clip";
  const ScratchDir scratch;
  const std::filesystem::path picture = scratch / "frame.jpg";
  test_support::RunLimits limits;
  limits.timeout = kRunTimeout;
  const RunResult run = RunAsCaller(
      StillgrabBinary(), {video.string(), picture.string(), std::to_string(kGrabSecond)}, limits);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no picture";
  EXPECT_EQ(image->width, row.DisplayWidth());
  EXPECT_EQ(image->height, row.recipe.height);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(row.ExpectedFrame()));
}

INSTANTIATE_TEST_SUITE_P(Formats, CoverageTable, testing::ValuesIn(CoverageRows()),
                         [](const testing::TestParamInfo<CoverageRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace coverage_tests
