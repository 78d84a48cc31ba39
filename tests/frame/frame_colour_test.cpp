// Colours: every pixel format a decoder gives, read with the matrix and
// range the stream declares (or, undeclared, the one players assume).
#include <gtest/gtest.h>

#include "engine_support.h"
#include "fixtures/numbered_video.h"

namespace frame_tests {
namespace {

// A saturated colour: reading it with the wrong matrix or range moves it by
// far more than the tolerance.
constexpr int kRed = 200;
constexpr int kGreen = 60;
constexpr int kBlue = 80;
constexpr const char* kFlatSource = "color=c=0xC83C50:r=25:d=0.4:s=";
constexpr double kTolerance = 4;  // levels, for lossy coding of a flat picture

struct ColourCase {
  const char* name;
  const char* extension;
  const char* size;
  std::vector<std::string> output;  // filters that set matrix, range and format; codec; tags
};

void PrintTo(const ColourCase& colour, std::ostream* out) {
  *out << colour.name;
}

class FlatColour : public testing::TestWithParam<ColourCase> {};

TEST_P(FlatColour, KeepsItsColour) {
  const ColourCase& colour = GetParam();
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   std::string(kFlatSource) + colour.size + ",format=rgb24"};
  args.insert(args.end(), colour.output.begin(), colour.output.end());
  const std::filesystem::path file =
      test_fixtures::MakeCachedFile(std::string("colour-") + colour.name, colour.extension, args);
  ASSERT_FALSE(file.empty());
  const Extraction extraction = ExtractAt(file, 0.2);
  ASSERT_EQ(extraction.status, S_OK);
  const Colour mean = MeanColour(extraction);
  EXPECT_NEAR(mean.red, kRed, kTolerance);
  EXPECT_NEAR(mean.green, kGreen, kTolerance);
  EXPECT_NEAR(mean.blue, kBlue, kTolerance);
}

// Converts the RGB source with this matrix and range into this format.
std::string Convert(const std::string& matrix, const std::string& range,
                    const std::string& format) {
  return "scale=out_color_matrix=" + matrix + ":out_range=" + range + ",format=" + format;
}

std::vector<std::string> Tags(const std::string& matrix, const std::string& range) {
  return {"-colorspace", matrix, "-color_range", range};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "veryfast"};
const std::vector<std::string> kHevc = {"-c:v", "libx265",      "-preset",
                                        "fast", "-x265-params", "log-level=error"};

INSTANTIATE_TEST_SUITE_P(
    Formats, FlatColour,
    testing::Values(
        ColourCase{
            "H264_BT709", "mp4", "160x96",
            Join(Join({"-vf", Convert("bt709", "tv", "yuv420p")}, kH264), Tags("bt709", "tv"))},
        ColourCase{
            "H264_BT601", "mp4", "160x96",
            Join(Join({"-vf", Convert("bt601", "tv", "yuv420p")}, kH264), Tags("smpte170m", "tv"))},
        ColourCase{
            "H264_FullRange", "mp4", "160x96",
            Join(Join({"-vf", Convert("bt709", "pc", "yuv420p")}, kH264), Tags("bt709", "pc"))},
        ColourCase{
            "H264_444", "mp4", "160x96",
            Join(Join({"-vf", Convert("bt709", "tv", "yuv444p")}, kH264), Tags("bt709", "tv"))},
        ColourCase{
            "HEVC_10bit_BT709", "mkv", "160x96",
            Join(Join({"-vf", Convert("bt709", "tv", "yuv420p10le")}, kHevc), Tags("bt709", "tv"))},
        ColourCase{"HEVC_10bit_422_BT2020", "mkv", "160x96",
                   Join(Join({"-vf", Convert("bt2020", "tv", "yuv422p10le")}, kHevc),
                        Tags("bt2020nc", "tv"))},
        ColourCase{"MJPEG_FullRange_422",
                   "mov",
                   "160x96",
                   {"-vf", Convert("bt601", "pc", "yuvj422p"), "-c:v", "mjpeg", "-q:v", "2"}},
        ColourCase{"FFV1_GBRP10", "mkv", "160x96", {"-vf", "format=gbrp10le", "-c:v", "ffv1"}},
        ColourCase{"PNG_RGB24", "mov", "160x96", {"-vf", "format=rgb24", "-c:v", "png"}},
        ColourCase{"PNG_Palette",
                   "mkv",
                   "160x96",
                   {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-c:v", "png"}},
        // MPEG-2's sequence display extension carries its colour codes as
        // bytes that FFmpeg hands on unchecked: codes no standard names are
        // read as untagged.
        ColourCase{"MPEG2_UnnamedCodes",
                   "ts",
                   "160x96",
                   {"-vf", Convert("bt601", "tv", "yuv420p"), "-c:v", "mpeg2video", "-q:v", "2",
                    "-color_primaries", "205", "-color_trc", "201", "-colorspace", "203"}},
        // Untagged: players take BT.709 for HD and BT.601 for SD.
        ColourCase{"H264_Untagged_HD", "mp4", "1280x720",
                   Join({"-vf", Convert("bt709", "tv", "yuv420p"), "-frames:v", "8"}, kH264)},
        ColourCase{"H264_Untagged_SD", "mp4", "160x96",
                   Join({"-vf", Convert("bt601", "tv", "yuv420p")}, kH264)}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frame_tests
