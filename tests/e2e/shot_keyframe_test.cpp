// stillgrab-shot --keyframe, run as a program runs it: the picture is the
// keyframe at or before the time, whole, in streams with B-frames and open
// GOPs, and the answer says which frame it was; with the other options the
// same; without it, the exact frame as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "support/jpeg_reader.h"
#include "support/png_reader.h"
#include "support/run_as_caller.h"
#include "support/shot_exit_status.h"

namespace {

namespace fs = std::filesystem;
using test_support::kExitNoPicture;
using test_support::kExitPicture;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::ShotBinary;

// Every clip: the numbered picture, 100 frames at 25 a second.
constexpr double kFramesPerSecond = 25;

struct TimeRow {
  const char* time;
  int keyframe;  // the number of the keyframe at or before it
};

// A clip whose keyframes come at a fixed spacing from frame 0, none between:
// the encoder is told not to add any at scene changes.
struct KeyframeClip {
  const char* name;
  const char* extension;
  std::vector<std::string> output_options;
  std::vector<TimeRow> rows;
};

void PrintTo(const KeyframeClip& clip, std::ostream* out) {
  *out << clip.name;
}

fs::path MakeClip(const KeyframeClip& clip) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = std::string("shot-keyframe-") + clip.name;
  recipe.extension = clip.extension;
  recipe.frames = 100;
  recipe.output_options = clip.output_options;
  return test_fixtures::MakeNumberedVideo(recipe);
}

std::vector<KeyframeClip> Clips() {
  const std::vector<TimeRow> every_second = {{"1.5", 25}, {"2", 50}, {"2.96", 50},
                                             {"0.5", 0},  {"0", 0},  {"3.96", 75}};
  return {
      // Closed GOPs with up to three B-frames between references, which
      // the decoder reorders after each keyframe.
      {"H264BFrames",
       "mp4",
       {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min",
        "25", "-sc_threshold", "0", "-bf", "3"},
       every_second},
      // Open GOPs: after each CRA keyframe come leading pictures, shown
      // before it, that need the GOP before to be whole.
      {"HevcOpenGop",
       "mkv",
       {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
        "keyint=25:min-keyint=25:scenecut=0:open-gop=1:bframes=3:log-level=error"},
       every_second},
      // Open GOPs in a transport stream, which keeps no index: a seek lands
      // on any packet, and the keyframe before the time is read for.
      {"Mpeg2OpenGopTs",
       "ts",
       {"-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-g", "24", "-bf", "2", "-q:v", "3"},
       {{"1.5", 24}, {"1.92", 48}, {"2.9", 72}, {"0.5", 0}, {"3.96", 96}}},
  };
}

nlohmann::json Answer(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

class KeyframeTest : public testing::TestWithParam<KeyframeClip> {};

// The picture is the keyframe at or before the time, whole (its number
// reads back, which a damaged or half-decoded picture's does not), and the
// answer gives that keyframe's number and time, and the time asked.
TEST_P(KeyframeTest, IsTheKeyframeAtOrBeforeTheTime) {
  const fs::path video = MakeClip(GetParam());
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "poster.png";
  for (const TimeRow& row : GetParam().rows) {
    const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", "--keyframe", "--json",
                                                     video.string(), output.string(), row.time});
    ASSERT_EQ(run.exit_status, kExitPicture) << row.time << ": " << run.err;
    const auto picture = test_support::ReadPngFile(output);
    ASSERT_TRUE(picture.has_value()) << row.time;
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)), row.keyframe)
        << row.time;
    const nlohmann::json answer = Answer(run.out);
    ASSERT_TRUE(answer.is_object()) << run.out;
    EXPECT_EQ(answer["status"], "written") << row.time;
    EXPECT_EQ(answer["frame"], row.keyframe) << row.time;
    ASSERT_TRUE(answer["time"].is_number()) << row.time;
    EXPECT_DOUBLE_EQ(answer["time"].get<double>(), row.keyframe / kFramesPerSecond) << row.time;
    EXPECT_EQ(answer["time_asked"], row.time);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, KeyframeTest, testing::ValuesIn(Clips()),
                         [](const testing::TestParamInfo<KeyframeClip>& info) {
                           return std::string(info.param.name);
                         });

struct OptionRow {
  const char* name;
  std::vector<std::string> options;
  const char* time;
  int frame;  // the number on the picture and in the answer
  double seconds;
  int width;  // of the picture
};

void PrintTo(const OptionRow& row, std::ostream* out) {
  *out << row.name;
}

class KeyframeOptionsTest : public testing::TestWithParam<OptionRow> {};

// With the other options the picture is still the keyframe, sent down
// stdout as a JPEG or a PNG and fitted to the width asked for; without
// --keyframe it is the exact frame, and the time the one asked for.
TEST_P(KeyframeOptionsTest, GoesWithEveryOption) {
  const fs::path video = MakeClip(Clips().front());
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  std::vector<std::string> tokens = {"stillgrab-shot", "--json"};
  tokens.insert(tokens.end(), GetParam().options.begin(), GetParam().options.end());
  tokens.insert(tokens.end(), {video.string(), "-", GetParam().time});

  const RunResult run = RunAsCaller(ShotBinary(), tokens);

  ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
  ScratchDir scratch;
  const bool png = std::find(tokens.begin(), tokens.end(), "png") != tokens.end();
  const fs::path copy = scratch / (png ? "from-stdout.png" : "from-stdout.jpg");
  std::ofstream(copy, std::ios::binary) << run.out;
  const auto picture = png ? test_support::ReadPngFile(copy) : test_support::ReadJpegFile(copy);
  ASSERT_TRUE(picture.has_value()) << "no whole picture on stdout";
  EXPECT_EQ(picture->width, GetParam().width);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)), GetParam().frame);
  // The answer goes to stderr, the picture having stdout.
  const nlohmann::json answer = Answer(run.err);
  ASSERT_TRUE(answer.is_object()) << run.err;
  EXPECT_EQ(answer["frame"], GetParam().frame);
  EXPECT_DOUBLE_EQ(answer["time"].get<double>(), GetParam().seconds);
  EXPECT_EQ(answer["time_asked"], GetParam().time);
  EXPECT_EQ(answer["width"], GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Options, KeyframeOptionsTest,
    testing::Values(
        // 40% of 4 s is 1.6 s, frame 40: the keyframe before it is 25.
        OptionRow{
            "FittedJpegAtAShare", {"--keyframe", "--width", "80", "-q", "90"}, "40%", 25, 1.0, 80},
        OptionRow{"BoxedPng",
                  {"--keyframe", "--size", "100x100", "--format", "png"},
                  "62.5%",
                  50,
                  2.0,
                  100},
        OptionRow{"WholePng", {"--format", "png", "--keyframe"}, "3.2", 75, 3.0, 160},
        OptionRow{"ExactWithout", {"--format", "png"}, "1.5", 37, 1.5, 160}),
    [](const testing::TestParamInfo<OptionRow>& info) { return std::string(info.param.name); });

// Past the end there is no keyframe to show either: the answer is the same
// as without the option.
TEST(KeyframePastTheEndTest, IsNothingAtThatTime) {
  const fs::path video = MakeClip(Clips().front());
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "poster.jpg";

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", "--keyframe", "--json",
                                                   video.string(), output.string(), "4"});

  EXPECT_EQ(run.exit_status, kExitNoPicture);
  EXPECT_EQ(run.err, "stillgrab-shot: " + video.string() +
                         ": nothing at that time: it is at or past the end of the video, which "
                         "lasts 4 s\n");
  const nlohmann::json answer = Answer(run.out);
  EXPECT_EQ(answer["status"], "past-the-end");
  EXPECT_TRUE(answer["frame"].is_null());
  EXPECT_TRUE(scratch.Entries().empty());
}

}  // namespace
