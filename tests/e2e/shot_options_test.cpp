// stillgrab-shot's options, run as a program runs it: fitted pictures that
// stay upright and show the frame asked for, times as a share of the length
// or a fraction of a second, the default picture byte for byte stillgrab's,
// PNG pictures, the JPEG's quality, the picture on stdout, and -h, --help and
// --version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "frame/turned_videos.h"
#include "support/colour_difference.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_quantisation.h"
#include "support/jpeg_reader.h"
#include "support/png_reader.h"
#include "support/run_as_caller.h"
#include "support/shot_exit_status.h"

namespace {

namespace fs = std::filesystem;
using test_support::kExitNoPicture;
using test_support::kExitPicture;
using test_support::ReadFileBytes;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::ShotBinary;

// The turned videos: 50 frames at 25 a second, frame 37 on screen at 1.5 s,
// which is 75% of their 2 s.
constexpr int kFrameAtThreeQuarters = 37;
constexpr double kLength = 2.0;

nlohmann::json Answer(const RunResult& run) {
  return nlohmann::json::parse(run.out, nullptr, false);
}

// The numbered picture of 160x96 stored with pixels twice as wide as high:
// shown 320x96.
fs::path WidePixelVideo() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "shot-wide-pixels";
  recipe.extension = "mp4";
  recipe.frames = 50;
  recipe.output_options = {"-vf", "setsar=2", "-c:v", "libx264", "-preset", "veryfast"};
  return test_fixtures::MakeNumberedVideo(recipe);
}

class FittedPictureTest : public testing::TestWithParam<frame_tests::OrientationCase> {};

// Fitted into a box, a turned or mirrored picture is still upright, still the
// frame on screen at the share of the length asked for, and the answer says
// so.
TEST_P(FittedPictureTest, FitsTheBoxUprightAtTheShareOfTheLength) {
  const fs::path video = frame_tests::MakeTurnedVideo(GetParam());
  ASSERT_FALSE(video.empty()) << "the turned video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "thumb.jpg";

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", "--json", "--size", "80x80",
                                                   video.string(), output.string(), "75%"});

  ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
  const auto picture = test_support::ReadJpegFile(output);
  ASSERT_TRUE(picture.has_value());
  // 160x96 shown: the width binds.
  EXPECT_EQ(picture->width, 80);
  EXPECT_EQ(picture->height, 48);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)),
            kFrameAtThreeQuarters);
  const nlohmann::json answer = Answer(run);
  EXPECT_EQ(answer["status"], "written");
  EXPECT_EQ(answer["width"], 80);
  EXPECT_EQ(answer["height"], 48);
  EXPECT_EQ(answer["time"], 1.5);
  EXPECT_EQ(answer["frame"], kFrameAtThreeQuarters);
  EXPECT_EQ(answer["length"], kLength);
  EXPECT_EQ(answer["time_asked"], "75%");
}

INSTANTIATE_TEST_SUITE_P(Orientations, FittedPictureTest,
                         testing::ValuesIn(frame_tests::OrientationCases()),
                         [](const testing::TestParamInfo<frame_tests::OrientationCase>& info) {
                           return std::string(info.param.name);
                         });

struct FitCase {
  const char* name;
  std::vector<std::string> options;
  int width;
  int height;
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class FitSizeTest : public testing::TestWithParam<FitCase> {};

// The box is fitted with the display aspect, not the stored one, and a
// picture is never enlarged.
TEST_P(FitSizeTest, KeepsTheDisplayAspect) {
  const fs::path video = WidePixelVideo();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "thumb.jpg";
  std::vector<std::string> tokens = {"stillgrab-shot"};
  tokens.insert(tokens.end(), GetParam().options.begin(), GetParam().options.end());
  tokens.insert(tokens.end(), {video.string(), output.string(), "1"});

  const RunResult run = RunAsCaller(ShotBinary(), tokens);

  ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
  EXPECT_EQ(run.out, output.string() + "\n");
  const auto picture = test_support::ReadJpegFile(output);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, GetParam().width);
  EXPECT_EQ(picture->height, GetParam().height);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FitSizeTest,
    testing::Values(FitCase{"Whole", {}, 320, 96},
                    FitCase{"WidthAlone", {"--width", "160"}, 160, 48},
                    FitCase{"WidthWithEquals", {"--width=160"}, 160, 48},
                    FitCase{"HeightBinds", {"--size", "320x48"}, 160, 48},
                    FitCase{"WidthBinds", {"--size=100x100"}, 100, 30},
                    FitCase{"OptionsAfterOperands", {"--size", "100x100", "--"}, 100, 30},
                    FitCase{"NeverEnlarged", {"--size", "4000x4000"}, 320, 96}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Without a box, or with one the picture fits, the picture is stillgrab's to
// the byte: the same frame through the same graph and encoder.
TEST(ShotDefaultTest, ThePictureIsStillgrabsByteForByte) {
  const fs::path video = WidePixelVideo();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path reference = scratch / "stillgrab.jpg";
  const RunResult quiet =
      RunAsCaller(test_support::StillgrabBinary(), {video.string(), reference.string(), "1"});
  ASSERT_EQ(quiet.exit_status, 0);
  const std::string expected = ReadFileBytes(reference);
  ASSERT_FALSE(expected.empty()) << "stillgrab made no picture";

  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--json"}, {"--size", "320x96"}, {"--width", "4000"}};
  for (const auto& options : option_sets) {
    const fs::path output = scratch / "shot.jpg";
    std::vector<std::string> tokens = {"stillgrab-shot"};
    tokens.insert(tokens.end(), options.begin(), options.end());
    tokens.insert(tokens.end(), {video.string(), output.string(), "1"});
    const RunResult run = RunAsCaller(ShotBinary(), tokens);
    ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
    EXPECT_EQ(ReadFileBytes(output), expected) << "with " << options.size() << " options";
    fs::remove(output);
  }
}

struct ShareCase {
  const char* time;
  int exit_status;
  const char* status;
  int frame;  // when a picture is made
};

void PrintTo(const ShareCase& c, std::ostream* out) {
  *out << c.time;
}

class ShareOfLengthTest : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareOfLengthTest, IsTheFrameOnScreenThen) {
  const fs::path video = frame_tests::MakeTurnedVideo(frame_tests::OrientationCases().front());
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "picture.jpg";

  const RunResult run = RunAsCaller(
      ShotBinary(), {"stillgrab-shot", "--json", video.string(), output.string(), GetParam().time});

  EXPECT_EQ(run.exit_status, GetParam().exit_status) << run.err;
  const nlohmann::json answer = Answer(run);
  EXPECT_EQ(answer["status"], GetParam().status);
  EXPECT_EQ(answer["length"], kLength);
  if (GetParam().exit_status == kExitPicture) {
    const auto picture = test_support::ReadJpegFile(output);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)),
              GetParam().frame);
    EXPECT_EQ(answer["frame"], GetParam().frame);
  } else {
    EXPECT_EQ(run.err, "stillgrab-shot: " + video.string() +
                           ": nothing at that time: it is at or past the end of the video, which "
                           "lasts 2 s\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, ShareOfLengthTest,
                         testing::Values(ShareCase{"0%", kExitPicture, "written", 0},
                                         ShareCase{"12.5%", kExitPicture, "written", 6},
                                         ShareCase{"99%", kExitPicture, "written", 49},
                                         ShareCase{"100%", kExitNoPicture, "past-the-end", 0}));

// A raw stream does not say how long it is, and one with more frames than
// the reader counts to measure it (100000) stays unknown: a share of it
// cannot be taken, and the answer says so rather than guess.
TEST(ShareOfLengthTest, UnknownLengthIsAReasonNotAGuess) {
  constexpr int kCopies = 101;  // of a thousand frames
  const fs::path video =
      test_support::CachedFixture("shot-beyond-measure.h264", [](const fs::path& path) {
        const fs::path unit = path.string() + ".unit.h264";
        // Each copy starts on its own parameter sets and keyframe.
        if (!test_support::RunFfmpeg(
                {"-f", "lavfi", "-i", "color=c=gray:size=32x32:rate=25:duration=40", "-c:v",
                 "libx264", "-preset", "ultrafast", "-g", "1000", "-f", "h264", unit.string()})) {
          return false;
        }
        const std::string copy = ReadFileBytes(unit);
        fs::remove(unit);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kCopies; ++i) {
          out << copy;
        }
        return !copy.empty() && static_cast<bool>(out);
      });
  ASSERT_FALSE(video.empty());
  ScratchDir scratch;
  const fs::path output = scratch / "picture.jpg";

  const RunResult run = RunAsCaller(
      ShotBinary(), {"stillgrab-shot", "--json", video.string(), output.string(), "50%"});

  EXPECT_EQ(run.exit_status, kExitNoPicture);
  EXPECT_EQ(run.err, "stillgrab-shot: " + video.string() +
                         ": its length is not known, so a percentage of it cannot be taken\n");
  const nlohmann::json answer = Answer(run);
  EXPECT_EQ(answer["status"], "unknown-length");
  EXPECT_TRUE(answer["length"].is_null());
  EXPECT_TRUE(answer["time"].is_null());
  EXPECT_TRUE(scratch.Entries().empty());

  // Seconds need no length.
  const RunResult seconds =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), output.string(), "1"});
  EXPECT_EQ(seconds.exit_status, kExitPicture) << seconds.err;
}

TEST(ShotHelpTest, HelpIsOnStdoutAndSucceeds) {
  const RunResult help = RunAsCaller(ShotBinary(), {"stillgrab-shot", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: stillgrab-shot [--json] [--keyframe] [--size WxH | --width W] "
                           "[-q N] [--format F] VIDEO OUT TIME\n",
                           0),
            0u)
      << help.out;
  for (const char* option : {"--json", "--keyframe", "--size WxH", "--width W", "-q, --quality N",
                             "--format F", "-h, --help", "--version", "--"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  // -h is --help, also among other arguments: help is asked for.
  for (const std::vector<std::string>& tokens :
       {std::vector<std::string>{"stillgrab-shot", "-h"},
        std::vector<std::string>{"stillgrab-shot", "movie.mp4", "--help"},
        std::vector<std::string>{"stillgrab-shot", "movie.mp4", "-", "-h", "1"}}) {
    const RunResult run = RunAsCaller(ShotBinary(), tokens);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, help.out);
  }
}

TEST(ShotHelpTest, VersionIsOnStdoutAndSucceeds) {
  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", "--version"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "stillgrab-shot " STILLGRAB_VERSION "\n");
}

// The numbered picture of 160x96 at 25 frames a second for 4 s: frame n is
// on screen from n / 25 s.
fs::path NumberedClip() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "shot-numbered";
  recipe.extension = "mp4";
  recipe.frames = 100;
  recipe.output_options = {"-c:v", "libx264", "-preset", "veryfast", "-g", "50"};
  return test_fixtures::MakeNumberedVideo(recipe);
}

struct FractionCase {
  const char* time;
  int frame;
};

void PrintTo(const FractionCase& c, std::ostream* out) {
  *out << c.time;
}

class FractionalTimeTest : public testing::TestWithParam<FractionCase> {};

// A fraction of a second reaches the reader whole: the picture is the frame
// on screen at that instant, not at the second before it.
TEST_P(FractionalTimeTest, IsTheFrameOnScreenThen) {
  const fs::path video = NumberedClip();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "picture.png";

  const RunResult run = RunAsCaller(
      ShotBinary(), {"stillgrab-shot", "--json", video.string(), output.string(), GetParam().time});

  ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
  const auto picture = test_support::ReadPngFile(output);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)), GetParam().frame);
  const nlohmann::json answer = Answer(run);
  EXPECT_EQ(answer["frame"], GetParam().frame);
  EXPECT_EQ(answer["time_asked"], GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(Times, FractionalTimeTest,
                         testing::Values(FractionCase{"1.5", 37}, FractionCase{"00:00:01.500", 37},
                                         FractionCase{"0:01.5", 37}, FractionCase{"1500ms", 37},
                                         FractionCase{"1.5s", 37}, FractionCase{"1.52", 38},
                                         FractionCase{"0.039", 0}, FractionCase{"0.04", 1},
                                         FractionCase{"3.96", 99}));

// The picture on stdout: the whole picture and nothing else, the same bytes a
// file of that name would get; the answer goes to stderr.
TEST(ShotStdoutTest, IsThePictureAloneOnAPipe) {
  const fs::path video = NumberedClip();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path file = scratch / "picture.jpg";
  const RunResult to_file =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), file.string(), "2"});
  ASSERT_EQ(to_file.exit_status, kExitPicture) << to_file.err;

  const RunResult plain = RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), "-", "2"});
  EXPECT_EQ(plain.exit_status, kExitPicture) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(plain.out == ReadFileBytes(file)) << "stdout is not the picture alone";
  const fs::path copy = scratch / "from-stdout.jpg";
  std::ofstream(copy, std::ios::binary) << plain.out;
  const auto picture = test_support::ReadJpegFile(copy);
  ASSERT_TRUE(picture.has_value()) << "no whole JPEG on stdout";
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)), 50);
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"from-stdout.jpg", "picture.jpg"}))
      << "a file was made for '-'";

  const RunResult json =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", "--json", video.string(), "-", "2"});
  EXPECT_EQ(json.exit_status, kExitPicture) << json.err;
  EXPECT_TRUE(json.out == plain.out);
  const nlohmann::json answer = nlohmann::json::parse(json.err, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << json.err;
  EXPECT_EQ(answer["status"], "written");
  EXPECT_EQ(answer["output"], "-");
  EXPECT_EQ(answer["frame"], 50);

  // PNG on stdout too, when asked.
  const RunResult png =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", "--format", "png", video.string(), "-", "2"});
  EXPECT_EQ(png.exit_status, kExitPicture) << png.err;
  const fs::path png_copy = scratch / "from-stdout.png";
  std::ofstream(png_copy, std::ios::binary) << png.out;
  const auto png_picture = test_support::ReadPngFile(png_copy);
  ASSERT_TRUE(png_picture.has_value()) << "no whole PNG on stdout";
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*png_picture)), 50);
}

// Without a picture, nothing at all goes to stdout: the reason is on stderr.
TEST(ShotStdoutTest, NoPictureWritesNothingThere) {
  const fs::path video = NumberedClip();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  for (const std::vector<std::string>& tokens :
       {std::vector<std::string>{"stillgrab-shot", video.string(), "-", "9"},
        std::vector<std::string>{"stillgrab-shot", "--json", video.string(), "-", "9"}}) {
    const RunResult run = RunAsCaller(ShotBinary(), tokens);
    EXPECT_EQ(run.exit_status, kExitNoPicture);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("stillgrab-shot: " + video.string() + ": nothing at that time", 0), 0u)
        << run.err;
  }
}

// A PNG is the same picture as the JPEG, within what JPEG loses, and its
// format follows the name whatever its case.
TEST(ShotPngTest, IsTheJpegsPictureWithoutItsLoss) {
  const fs::path video = NumberedClip();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path jpeg = scratch / "picture.jpg";
  ASSERT_EQ(
      RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), jpeg.string(), "1"}).exit_status,
      kExitPicture);
  const auto from_jpeg = test_support::ReadJpegFile(jpeg);
  ASSERT_TRUE(from_jpeg.has_value());

  for (const char* name : {"picture.png", "PICTURE.PNG"}) {
    const fs::path png = scratch / name;
    const RunResult run =
        RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), png.string(), "1"});
    ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
    EXPECT_EQ(run.out, png.string() + "\n");
    const auto from_png = test_support::ReadPngFile(png);
    ASSERT_TRUE(from_png.has_value()) << name << " is not a PNG";
    ASSERT_EQ(from_png->width, from_jpeg->width);
    ASSERT_EQ(from_png->height, from_jpeg->height);
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*from_png)), 25);
    // JPEG at quality 75 moves colours by a little; another frame or
    // swapped channels would move them by far more.
    const std::optional<double> difference = test_support::MeanCiede2000(*from_png, *from_jpeg, 4);
    ASSERT_TRUE(difference.has_value());
    EXPECT_LT(*difference, 2.0) << name;
  }
}

// -q sets the JPEG's quantisation as libjpeg scales it; without it, 75.
TEST(ShotQualityTest, SetsTheJpegsQuantisation) {
  const fs::path video = NumberedClip();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "picture.jpg";
  const struct {
    std::vector<std::string> options;
    int quality;
  } cases[] = {{{}, 75},
               {{"-q", "10"}, 10},
               {{"-q95"}, 95},
               {{"--quality=100"}, 100},
               {{"--quality", "1"}, 1}};
  for (const auto& c : cases) {
    std::vector<std::string> tokens = {"stillgrab-shot"};
    tokens.insert(tokens.end(), c.options.begin(), c.options.end());
    tokens.insert(tokens.end(), {video.string(), output.string(), "1"});
    const RunResult run = RunAsCaller(ShotBinary(), tokens);
    ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
    const std::string bytes = ReadFileBytes(output);
    const auto steps = test_support::DcQuantisationSteps(bytes);
    ASSERT_TRUE(steps.has_value());
    ASSERT_FALSE(steps->empty());
    EXPECT_EQ(steps->front(), test_support::LibjpegLumaDcStep(c.quality)) << c.quality;
    EXPECT_TRUE(test_support::ReadJpegFile(output).has_value()) << c.quality;
  }
}

}  // namespace
