// The built tool, run as callers run it (token 0 is the video), on the
// numbered files: the JPEG it writes shows the frame on screen at the second
// asked for; past the end there is no file; and every run exits with 0 and
// prints nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/encrypted_copies.h"
#include "fixtures/frame_number_pattern.h"
#include "reader/av_handles.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "turned_videos.h"
#include "video_recipes.h"

namespace frame_tests {
namespace {

using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::StillgrabBinary;

// Whole seconds, as callers give them: mid-GOP, just before the keyframe at
// 3.2 s, where the last frame ends, far past it.
constexpr int kWholeSeconds[] = {0, 1, 3, 4, 10};

struct Grab {
  RunResult run;
  std::filesystem::path picture;  // where the tool was asked to write
};

Grab RunTool(const std::filesystem::path& video, int seconds, const ScratchDir& scratch) {
  Grab grab;
  grab.picture = scratch / "frame.jpg";
  grab.run = RunAsCaller(StillgrabBinary(),
                         {video.string(), grab.picture.string(), std::to_string(seconds)});
  return grab;
}

void ExpectQuietExit(const RunResult& run) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

class EndToEnd : public testing::TestWithParam<std::tuple<ContainerCase, int>> {};

TEST_P(EndToEnd, WritesTheFrameOnScreen) {
  const auto& [container, seconds] = GetParam();
  const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(container.decoder.c_str());
  if (codec == nullptr || avcodec_find_decoder(codec->id) == nullptr) {
    GTEST_SKIP() << "no decoder for " << container.decoder;
  }
  const std::filesystem::path video = MakeTableVideo(container);
  if (video.empty() && container.decoder == "av1") {
    GTEST_SKIP() << "no AV1 encoder here";
  }
  ASSERT_FALSE(video.empty());
  const ScratchDir scratch;
  const Grab grab = RunTool(video, seconds, scratch);
  ExpectQuietExit(grab.run);
  const int expected = TableFrameAt(seconds, container.timing_lag_frames);
  if (expected == kPastEnd) {
    EXPECT_TRUE(scratch.Entries().empty()) << "a picture past the end";
    return;
  }
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(grab.picture);
  ASSERT_TRUE(image.has_value()) << "no readable JPEG";
  EXPECT_EQ(image->width, container.recipe.width);
  EXPECT_EQ(image->height, container.recipe.height);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(expected));
}

std::string CaseName(const testing::TestParamInfo<EndToEnd::ParamType>& info) {
  return std::get<0>(info.param).name + "_at_" + std::to_string(std::get<1>(info.param)) + "s";
}

INSTANTIATE_TEST_SUITE_P(Formats, EndToEnd,
                         testing::Combine(testing::ValuesIn(ContainerCases()),
                                          testing::ValuesIn(kWholeSeconds)),
                         CaseName);

TEST(EndToEnd, TurnedVideoIsWrittenUpright) {
  const OrientationCase& quarter = OrientationCases()[1];
  const std::filesystem::path video = MakeTurnedVideo(quarter);
  ASSERT_FALSE(video.empty());
  const ScratchDir scratch;
  const Grab grab = RunTool(video, 1, scratch);
  ExpectQuietExit(grab.run);
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(grab.picture);
  ASSERT_TRUE(image.has_value()) << "no readable JPEG";
  EXPECT_EQ(image->width, kTurnedWidth);
  EXPECT_EQ(image->height, kTurnedHeight);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(25));
}

// An encrypted copy gives no picture at all (decoded without the key it
// would be noise), while a clear one gives the frame on screen, whatever
// protection-system data it carries: streamed MP4 carries a 'pssh' box in
// files whose first samples are clear.
TEST(EndToEnd, EncryptedSamplesGiveNoPicture) {
  const ContainerCase& h264 = ContainerCases().front();
  const std::filesystem::path clear = test_fixtures::MakeNumberedVideo(h264.recipe);
  ASSERT_FALSE(clear.empty());
  struct Row {
    std::filesystem::path video;
    bool encrypted;
  };
  const Row rows[] = {
      {test_fixtures::MakeEncryptedMp4(clear, test_fixtures::ProtectionHeader::kPresent), true},
      {test_fixtures::MakeEncryptedMp4(clear, test_fixtures::ProtectionHeader::kAbsent), true},
      {test_fixtures::MakeEncryptedMatroska(clear), true},
      {clear, false},
      {test_fixtures::MakeClearMp4WithProtectionHeader(clear), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.video.filename());
    ASSERT_FALSE(row.video.empty());
    const ScratchDir scratch;
    const Grab grab = RunTool(row.video, 1, scratch);
    ExpectQuietExit(grab.run);
    if (row.encrypted) {
      EXPECT_TRUE(scratch.Entries().empty()) << "a picture of an encrypted video";
      continue;
    }
    const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(grab.picture);
    ASSERT_TRUE(image.has_value()) << "no readable JPEG of a clear video";
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
              std::optional<int>(TableFrameAt(1, 0)));
  }
}

}  // namespace
}  // namespace frame_tests
