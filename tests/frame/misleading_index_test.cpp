// The built tool on numbered files whose index misleads a seek, as real
// files from other muxers do: a keyframe table that lists frames that are
// not keyframes and leaves real ones out, and an edit list with no keyframe
// table at all (every sample a keyframe by the format's rules). Each gives
// the frame a player starting at 0 shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_structures.h"
#include "fixtures/numbered_video.h"
#include "tool_frame.h"

namespace frame_tests {
namespace {

struct IndexCase {
  std::string name;
  test_fixtures::NumberedVideo recipe;
  std::string patch_name;
  std::function<bool(std::vector<char>&)> patch;
  int seconds;
  int expected_frame;
};

void PrintTo(const IndexCase& c, std::ostream* out) {
  *out << c.name;
}

test_fixtures::NumberedVideo Recipe(const std::string& stem, const std::string& extension,
                                    std::vector<std::string> output) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.frames = 100;
  recipe.rate = "25";
  recipe.output_options = std::move(output);
  return recipe;
}

// MPEG-4 Part 2 in 3GP, real keyframes at frames 0 and 60; its table says
// 0 and 40 instead. Frame 40 is a P-frame: decoded without the frames before
// it, its picture and those after it until frame 60 come out patched with
// grey, and the decoder does not call them damaged.
test_fixtures::NumberedVideo Mpeg4In3gp() {
  return Recipe("mpeg4-key60", "3gp", {"-c:v", "mpeg4", "-g", "60", "-bf", "0", "-q:v", "4"});
}

// H.264 with B-frames in MP4: ffmpeg writes an edit list that starts the
// track at its first presented frame, and a keyframe table, here removed.
test_fixtures::NumberedVideo H264WithEditList() {
  return Recipe("h264-edit-list", "mp4",
                {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "40", "-keyint_min",
                 "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
}

// MPEG-4 Part 2 with B-frames in MP4: an edit list starts the track at its
// first presented frame; without the keyframe table every sample, B-frames
// included, counts as a keyframe.
test_fixtures::NumberedVideo Mpeg4WithEditList() {
  return Recipe("mpeg4-edit-list", "mp4", {"-c:v", "mpeg4", "-g", "40", "-bf", "2", "-q:v", "4"});
}

std::vector<IndexCase> Cases() {
  const auto false_table = [](std::vector<char>& mp4) { return ListKeyframes(mp4, {1, 41}); };
  return {
      {"KeyframeTableListsAPFrame_Mid", Mpeg4In3gp(), "keyframes 1 and 41", false_table, 2, 50},
      {"KeyframeTableListsAPFrame_PastRealKeyframe", Mpeg4In3gp(), "keyframes 1 and 41",
       false_table, 3, 75},
      {"KeyframeTableListsAPFrame_BeforeIt", Mpeg4In3gp(), "keyframes 1 and 41", false_table, 1,
       25},
      {"EditListWithoutKeyframeTable_Start", H264WithEditList(), "no stss", DropKeyframeTable, 0,
       0},
      {"EditListWithoutKeyframeTable_Mid", H264WithEditList(), "no stss", DropKeyframeTable, 1, 25},
      {"EditListWithoutKeyframeTable_Late", H264WithEditList(), "no stss", DropKeyframeTable, 3,
       75},
      {"BFramesWithoutKeyframeTable_Start", Mpeg4WithEditList(), "no stss", DropKeyframeTable, 0,
       0},
      {"BFramesWithoutKeyframeTable_Mid", Mpeg4WithEditList(), "no stss", DropKeyframeTable, 1, 25},
      {"BFramesWithoutKeyframeTable_Late", Mpeg4WithEditList(), "no stss", DropKeyframeTable, 3,
       75},
  };
}

class MisleadingIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(MisleadingIndex, GivesTheFrameAPlayerShows) {
  const IndexCase& c = GetParam();
  const std::filesystem::path made = test_fixtures::MakeNumberedVideo(c.recipe);
  ASSERT_FALSE(made.empty());
  const std::filesystem::path video =
      test_fixtures::MakePatchedCopy(made, c.recipe.stem + "-patched", c.patch_name, c.patch);
  ASSERT_FALSE(video.empty()) << "the patch did not apply";
  EXPECT_EQ(FrameTheToolShows(video, c.seconds), std::optional<int>(c.expected_frame));
}

INSTANTIATE_TEST_SUITE_P(Files, MisleadingIndex, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace frame_tests
