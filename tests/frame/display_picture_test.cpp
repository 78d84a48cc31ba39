// The picture a player shows, through the built tool: HDR and wide-gamut
// colour as libplacebo (the renderer behind mpv) shows it on an SDR BT.709
// display, non-square pixels at their display aspect, and Dolby Vision that
// only a Dolby Vision player can show refused rather than drawn green.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <optional>

#include "fixtures/display_clips.h"
#include "fixtures/numbered_video.h"
#include "support/colour_difference.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace frame_tests {
namespace {

namespace fs = std::filesystem;
using test_fixtures::GradedClip;
using test_fixtures::HevcArgs;
using test_fixtures::MakeCachedFile;
using test_support::RgbImage;
using test_support::RunAsCaller;
using test_support::ScratchDir;
using test_support::StillgrabBinary;

// Colour read without the transfer or primaries (as a plain matrix
// conversion reads it) is 7 to 30 away. HDR is mapped as the renderer maps
// it, so what is left is the renderer's lookup tables and dithering.
constexpr double kMaxHdrDifference = 3;
// SDR in wide primaries keeps its own gamut compression, which spares the
// hues and the differences of colours near the edge where the renderer
// clips them: close, but not the renderer's picture to the last shade.
constexpr double kMaxSdrDifference = 5;
// Pixels per side of the blocks compared: dithering and chroma siting wash
// out, colour stays.
constexpr int kComparedBlock = 4;

// The tool's picture of the video at 0 s, if it made one.
std::optional<RgbImage> TakePicture(const fs::path& video, const ScratchDir& scratch) {
  const fs::path picture = scratch / "picture.jpg";
  const test_support::RunResult run =
      RunAsCaller(StillgrabBinary(), {video.string(), picture.string(), "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  return test_support::ReadJpegFile(picture);
}

// The first frame as libplacebo renders it for an SDR BT.709 display, with
// its defaults, on the processor through Mesa's Vulkan driver.
std::optional<RgbImage> PlayerRender(const fs::path& video) {
  const fs::path render = MakeCachedFile(
      "libplacebo-" + video.stem().string(), "ppm",
      {"-init_hw_device", "vulkan", "-i", video.string(), "-frames:v", "1", "-vf",
       "hwupload,libplacebo=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=pc:"
       "format=yuv444p,hwdownload,format=yuv444p",
       "-pix_fmt", "rgb24", "-c:v", "ppm", "-f", "image2", "-update", "1"});
  if (render.empty()) {
    return std::nullopt;
  }
  return test_support::ReadPpmFile(render);
}

// The tool's picture of the video against libplacebo's render of it.
void ExpectAsRendered(const fs::path& video, double max_difference) {
  const std::optional<RgbImage> render = PlayerRender(video);
  if (!render) {
    GTEST_SKIP() << "libplacebo cannot render here (no Vulkan device)";
  }
  const ScratchDir scratch;
  const std::optional<RgbImage> picture = TakePicture(video, scratch);
  ASSERT_TRUE(picture.has_value()) << "no picture";
  const std::optional<double> difference =
      test_support::MeanCiede2000(*picture, *render, kComparedBlock);
  ASSERT_TRUE(difference.has_value())
      << "sizes differ: " << picture->width << "x" << picture->height << " against "
      << render->width << "x" << render->height;
  // Printed whether or not it passes, so that a change to the colour
  // pipeline can be weighed row by row against the bound.
  std::cout << "mean CIEDE2000 against libplacebo: " << *difference << "\n";
  EXPECT_LE(*difference, max_difference);
}

// The tool's picture of the video is this large.
void ExpectPictureSize(const fs::path& video, int width, int height) {
  const ScratchDir scratch;
  const std::optional<RgbImage> picture = TakePicture(video, scratch);
  ASSERT_TRUE(picture.has_value()) << "no picture";
  EXPECT_EQ(picture->width, width);
  EXPECT_EQ(picture->height, height);
}

class ColourAsAPlayerShowsIt : public testing::TestWithParam<GradedClip> {};

TEST_P(ColourAsAPlayerShowsIt, MatchesTheRenderer) {
  const fs::path video = test_fixtures::MakeGradedClip(GetParam());
  ASSERT_FALSE(video.empty()) << "ffmpeg could not make the clip";
  const bool hdr = GetParam().transfer == "smpte2084" || GetParam().transfer == "arib-std-b67";
  ExpectAsRendered(video, hdr ? kMaxHdrDifference : kMaxSdrDifference);
}

const char kBars[] = "testsrc2";
// Smooth blends of saturated red, green and blue and a pale cream across the
// picture. Every colour and point is given: gradients' seed does not make
// its random ones the same from one run to the next.
const char kGradients[] =
    "gradients=speed=0.1:nb_colors=4:c0=0xE03020:c1=0x20C040:c2=0x3050E0:c3=0xF0E0C0:"
    "x0=0:y0=0:x1=639:y1=359";

const std::vector<std::string> kH264P3 = {
    "-c:v",       "libx264",     "-preset",          "veryfast",
    "-pix_fmt",   "yuv420p10le", "-color_primaries", "smpte432",
    "-color_trc", "bt709",       "-colorspace",      "bt2020nc"};

INSTANTIATE_TEST_SUITE_P(
    Clips, ColourAsAPlayerShowsIt,
    testing::Values(
        // HDR10 with its metadata: the tone curve starts from MaxCLL.
        GradedClip{"Hdr10BarsAt1000Nits", "mp4", kBars, "smpte2084", "bt2020", 1000,
                   HevcArgs("smpte2084", "bt2020")},
        GradedClip{"Hdr10GradientsAt600Nits", "mp4", kGradients, "smpte2084", "bt2020", 600,
                   HevcArgs("smpte2084", "bt2020")},
        GradedClip{"HlgBars", "mp4", kBars, "arib-std-b67", "bt2020", 1000,
                   HevcArgs("arib-std-b67", "bt2020")},
        GradedClip{"HlgGradients", "mp4", kGradients, "arib-std-b67", "bt2020", 1000,
                   HevcArgs("arib-std-b67", "bt2020")},
        // SDR in wide primaries: the primaries alone are converted.
        GradedClip{"SdrBt2020Gradients", "mp4", kGradients, "bt709", "bt2020", 100,
                   HevcArgs("bt709", "bt2020")},
        GradedClip{"SdrDisplayP3Gradients", "mp4", kGradients, "bt709", "smpte432", 100, kH264P3}),
    [](const testing::TestParamInfo<GradedClip>& info) { return info.param.name; });

// Files that phones, other encoders and other muxers made (fixtures/elsewhere,
// where their sources and licences are listed).
struct ElsewhereFile {
  const char* name;
  double max_difference;
};

void PrintTo(const ElsewhereFile& file, std::ostream* out) {
  *out << file.name;
}

class ColourOfVideosMadeElsewhere : public testing::TestWithParam<ElsewhereFile> {};

TEST_P(ColourOfVideosMadeElsewhere, MatchesTheRenderer) {
  ExpectAsRendered(fs::path(STILLGRAB_ELSEWHERE_DIR) / GetParam().name, GetParam().max_difference);
}

INSTANTIATE_TEST_SUITE_P(Files, ColourOfVideosMadeElsewhere,
                         testing::Values(
                             // HDR10 without metadata: the frame's own peak.
                             ElsewhereFile{"hdr10-av1.mp4", kMaxHdrDifference},
                             // HDR10 with a mastering display and a content light level.
                             ElsewhereFile{"sample_with_colr_mdcv_and_clli.mp4", kMaxHdrDifference},
                             ElsewhereFile{"sample_with_it35_track.mp4", kMaxHdrDifference},
                             // HLG, one white picture whose chroma is a shade off grey and whose
                             // luma is a shade above full: the renderer shows white.
                             ElsewhereFile{"sample_av1.mkv", kMaxHdrDifference},
                             // Dolby Vision profile 8.1: its HDR10 base layer.
                             ElsewhereFile{"regular.mkv", kMaxHdrDifference},
                             // SDR from a phone with an odd transfer tag: matrix and range only.
                             ElsewhereFile{"sample_android_slow_motion.mp4", kMaxSdrDifference}),
                         [](const testing::TestParamInfo<ElsewhereFile>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '.'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// Blocks over which a picture and its square-pixel source are compared, and
// how far apart they may be: what coding and resampling leave of the test
// pattern's one-pixel lines washes out; a picture scaled or shifted by a
// few percent of its width does not.
constexpr int kShapeBlock = 16;
constexpr double kMaxShapeDifference = 4;

// A square-pixel picture, stored narrower or wider with the sample aspect
// ratio that shows it at its own size again.
struct AnamorphicCase {
  std::string name;
  std::string extension;
  int display_width;
  int coded_width;
  int height;
  std::string sample_aspect;  // as ffmpeg's setsar reads it
  std::vector<std::string> codec_args;
};

void PrintTo(const AnamorphicCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The test pattern's first frame at the size it is shown at.
std::optional<RgbImage> SquarePixelSource(int width, int height) {
  const fs::path frame = MakeCachedFile(
      "square-source", "ppm",
      {"-f", "lavfi", "-i", "testsrc2=rate=25:duration=1:size=" + Size(width, height), "-frames:v",
       "1", "-pix_fmt", "rgb24", "-c:v", "ppm", "-f", "image2", "-update", "1"});
  return frame.empty() ? std::nullopt : test_support::ReadPpmFile(frame);
}

fs::path MakeAnamorphicClip(const AnamorphicCase& c) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i", "testsrc2=rate=25:duration=1:size=" + Size(c.display_width, c.height),
      "-vf",
      "scale=" + std::to_string(c.coded_width) + ":" + std::to_string(c.height) +
          ":flags=lanczos:out_color_matrix=bt601,setsar=" + c.sample_aspect,
      // Tagged, since players read untagged video over 576 lines as BT.709.
      "-colorspace", "smpte170m"};
  args.insert(args.end(), c.codec_args.begin(), c.codec_args.end());
  return MakeCachedFile("anamorphic-" + c.name, c.extension, args);
}

class NonSquarePixels : public testing::TestWithParam<AnamorphicCase> {};

TEST_P(NonSquarePixels, ComeOutAtTheirDisplaySize) {
  const AnamorphicCase& c = GetParam();
  const fs::path video = MakeAnamorphicClip(c);
  ASSERT_FALSE(video.empty()) << "ffmpeg could not make the clip";
  const ScratchDir scratch;
  const std::optional<RgbImage> picture = TakePicture(video, scratch);
  ASSERT_TRUE(picture.has_value()) << "no picture";
  EXPECT_EQ(picture->width, c.display_width);
  EXPECT_EQ(picture->height, c.height);
  const std::optional<RgbImage> source = SquarePixelSource(picture->width, picture->height);
  ASSERT_TRUE(source.has_value());
  // Squeezed or stretched, the bars and the moving edges land elsewhere.
  const std::optional<double> difference =
      test_support::MeanCiede2000(*picture, *source, kShapeBlock);
  ASSERT_TRUE(difference.has_value());
  EXPECT_LE(*difference, kMaxShapeDifference);
}

const std::vector<std::string> kMpeg2 = {"-c:v", "mpeg2video", "-q:v", "2"};
const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "veryfast"};

INSTANTIATE_TEST_SUITE_P(
    Clips, NonSquarePixels,
    testing::Values(
        // 16:9 PAL, as DVB and DVD store it.
        AnamorphicCase{"Pal16x9Mpeg2", "ts", 1024, 720, 576, "64/45", kMpeg2},
        AnamorphicCase{
            "Pal4x3Dv", "dv", 768, 720, 576, "16/15", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}},
        // NTSC 4:3: pixels narrower than square, so the picture narrows.
        AnamorphicCase{"Ntsc4x3Mpeg2", "mpg", 640, 720, 480, "8/9", kMpeg2},
        // 800 × 64/45 = 1137.8: rounded to an even width.
        AnamorphicCase{"Odd16x9H264", "mp4", 1138, 800, 640, "64/45", kH264}),
    [](const testing::TestParamInfo<AnamorphicCase>& info) { return info.param.name; });

// A stream coded with square pixels whose container says otherwise: a muxer or
// editor that set the container's aspect did so on purpose, so it wins.
TEST(NonSquarePixels, ContainerAspectWinsOverTheBitstream) {
  const fs::path coded =
      MakeCachedFile("square-h264", "mp4",
                     {"-f", "lavfi", "-i", "testsrc2=rate=25:duration=1:size=720x576", "-vf",
                      "setsar=1", "-c:v", "libx264", "-preset", "veryfast"});
  ASSERT_FALSE(coded.empty());
  const fs::path video = MakeCachedFile("container-aspect", "mkv",
                                        {"-i", coded.string(), "-c", "copy", "-aspect", "16:9"});
  ASSERT_FALSE(video.empty());
  ExpectPictureSize(video, 1024, 576);
}

// Turned a quarter, the display width becomes the picture's height.
TEST(NonSquarePixels, TurnWithTheirDisplaySize) {
  const AnamorphicCase pal{"Pal16x9H264", "mp4", 1024, 720, 576, "64/45", kH264};
  const fs::path upright = MakeAnamorphicClip(pal);
  ASSERT_FALSE(upright.empty());
  const fs::path turned = test_fixtures::MakePatchedCopy(
      upright, "anamorphic-turned", "display matrix 90", [](std::vector<char>& mp4) {
        return test_fixtures::SetFirstTrackMatrix(
            mp4, {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000});
      });
  ASSERT_FALSE(turned.empty());
  ExpectPictureSize(turned, 576, 1024);
}

// Profile 8.1 carries an HDR10 base layer, shown as HDR10; profile 5 carries
// none, and without Dolby Vision's reshaping only a wrong picture could come.
TEST(DolbyVision, ProfileEightShowsItsBaseLayerAndProfileFiveNothing) {
  const fs::path hdr10 =
      test_fixtures::MakeGradedClip({"Hdr10ForDolbyVision", "mp4", kBars, "smpte2084", "bt2020",
                                     1000, HevcArgs("smpte2084", "bt2020")});
  ASSERT_FALSE(hdr10.empty());
  const fs::path profile8 = test_fixtures::MakeDolbyVisionCopy(hdr10, 8, 1);
  const fs::path profile5 = test_fixtures::MakeDolbyVisionCopy(hdr10, 5, 0);
  ASSERT_FALSE(profile8.empty());
  ASSERT_FALSE(profile5.empty());

  const ScratchDir scratch;
  const std::optional<RgbImage> plain = TakePicture(hdr10, scratch);
  ASSERT_TRUE(plain.has_value());
  const std::optional<RgbImage> base_layer = TakePicture(profile8, scratch);
  ASSERT_TRUE(base_layer.has_value()) << "profile 8.1 gave no picture";
  EXPECT_EQ(base_layer->rgb, plain->rgb);

  const ScratchDir empty;
  EXPECT_FALSE(TakePicture(profile5, empty).has_value()) << "profile 5 gave a picture";
  EXPECT_TRUE(empty.Entries().empty());
}

}  // namespace
}  // namespace frame_tests
