// Interlaced video through the built tool: where the two fields of the frame
// on screen were taken at different moments, the picture is that of the
// first field's moment without comb teeth; where they show one moment
// (progressive segmented frames) or nothing moves, every line is kept.
//
// Each clip is made from a progressive source at 50 frames a second that
// scrolls a detailed picture sideways; an interlaced frame weaves source
// frames 2n (its first field, top or bottom) and 2n+1. The reference is the
// tool's own picture, at the same second, of the source's even frames coded
// progressive in the same codec, so that both pictures take the same way
// through colour conversion and JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/numbered_video.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace frame_tests {
namespace {

using test_support::RgbImage;

// The bound: the picture at most this many times as combed as the
// progressive source.
constexpr double kMaxCombingOverSource = 3;
// Against the reference, a deinterlaced picture scores about 41 dB, the woven
// frame 26 to 29, the second field's moment (the wrong field kept) as little.
constexpr double kMinDeinterlacedPsnr = 35;
// Every line kept scores 46 dB and more; the deinterlacer run over these
// frames regardless would cost them 3 dB and more.
constexpr double kMinKeptPsnr = 44;
constexpr double kPeak = 255;

enum class Content {
  kMoving,     // fields from different moments
  kSegmented,  // PsF: coded and flagged interlaced, both fields from one moment
  kStill,      // interlaced, but nothing moves
};

struct Clip {
  const char* name;
  Content content;
  std::string source;                           // a lavfi source at 50 frames a second
  std::vector<std::string> filters;             // from the source to the frames coded
  std::vector<std::string> coding;              // codec and container options
  std::vector<std::string> progressive_coding;  // the reference's
  const char* extension = "ts";
};

void PrintTo(const Clip& clip, std::ostream* out) {
  *out << clip.name;
}

// A detailed picture, soft enough to have little detail at the line pitch,
// scrolled by `step` pixels a frame; `step` 0 holds it still.
std::string Scrolling(int width, int height, int step) {
  const std::string size = std::to_string(width * 2) + "x" + std::to_string(height);
  return "testsrc2=s=" + size + ":r=50:d=0.02,noise=alls=10,gblur=sigma=0.8,loop=loop=69:size=1," +
         "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":'mod(n*" +
         std::to_string(step) + "\\," + std::to_string(width) + ")':0";
}

const std::string kSd = Scrolling(720, 576, 6);
const std::string kSdStill = Scrolling(720, 576, 0);
const std::string kHd = Scrolling(1920, 1080, 8);

const std::vector<std::string> kWeaveTop = {"interlace=scan=tff:lowpass=off"};
const std::vector<std::string> kWeaveBottom = {"interlace=scan=bff:lowpass=off"};
const std::vector<std::string> kSegmentsTop = {"fps=25,setfield=tff"};

std::vector<std::string> Mpeg2Ts(bool top_first) {
  return {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", top_first ? "1" : "0",
          "-b:v", "8M",         "-f",     "mpegts"};
}
// Frames coded and flagged interlaced in a container that calls the stream
// progressive: the frames' own flags count (and the search, not told to keep
// neighbours beforehand, runs again for them).
const std::vector<std::string> kMpeg2MkvSaysProgressive = {
    "-c:v", "mpeg2video", "-flags",       "+ilme+ildct", "-top", "1",
    "-b:v", "8M",         "-field_order", "progressive", "-f",   "matroska"};
const std::vector<std::string> kMpeg2Progressive = {"-c:v", "mpeg2video", "-b:v",
                                                    "8M",   "-f",         "mpegts"};

// libx264 codes interlaced frames as MBAFF (it does not write PAFF).
std::vector<std::string> H264Mbaff(bool top_first) {
  return {"-c:v",   "libx264",     "-preset",      "veryfast",
          "-flags", "+ilme+ildct", "-x264-params", top_first ? "tff=1" : "bff=1",
          "-f",     "mpegts"};
}
const std::vector<std::string> kH264Progressive = {"-c:v",     "libx264", "-preset",
                                                   "veryfast", "-f",      "mpegts"};

constexpr const char* kDuration = "1.2";  // 30 frames: the whole seconds 0 and 1

std::filesystem::path MakeClip(const std::string& stem, const std::string& extension,
                               const std::string& source, const std::vector<std::string>& filters,
                               const std::vector<std::string>& coding) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", source};
  std::string chain;
  for (const std::string& filter : filters) {
    chain += (chain.empty() ? "" : ",") + filter;
  }
  args.insert(args.end(), {"-vf", chain, "-t", kDuration});
  args.insert(args.end(), coding.begin(), coding.end());
  return test_fixtures::MakeCachedFile(stem, extension, args);
}

std::optional<RgbImage> Picture(const std::filesystem::path& video, int seconds,
                                const test_support::ScratchDir& scratch, const std::string& name) {
  const std::filesystem::path out = scratch / (name + ".jpg");
  const test_support::RunResult run = test_support::RunAsCaller(
      test_support::StillgrabBinary(), {video.string(), out.string(), std::to_string(seconds)});
  EXPECT_EQ(run.exit_status, 0);
  return test_support::ReadJpegFile(out);
}

std::vector<double> Luma(const RgbImage& image) {
  std::vector<double> luma(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      luma[static_cast<std::size_t>(y) * image.width + x] =
          0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
  }
  return luma;
}

// The mean over the luma of max(0, (p[y]-p[y-1])·(p[y]-p[y+1])): large where
// alternate lines zigzag, as the two fields of a moving edge do.
double Combing(const RgbImage& image) {
  const std::vector<double> p = Luma(image);
  const std::size_t w = image.width;
  double sum = 0;
  for (std::size_t y = 1; y + 1 < static_cast<std::size_t>(image.height); ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const double c = p[y * w + x];
      sum += std::max(0.0, (c - p[(y - 1) * w + x]) * (c - p[(y + 1) * w + x]));
    }
  }
  return sum / (static_cast<double>(w) * (image.height - 2));
}

double LumaPsnr(const RgbImage& a, const RgbImage& b) {
  const std::vector<double> pa = Luma(a);
  const std::vector<double> pb = Luma(b);
  double squared = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    squared += (pa[i] - pb[i]) * (pa[i] - pb[i]);
  }
  const double mean = squared / static_cast<double>(pa.size());
  return mean == 0 ? INFINITY : 10 * std::log10(kPeak * kPeak / mean);
}

class InterlacedVideo : public testing::TestWithParam<Clip> {};

TEST_P(InterlacedVideo, ShowsTheFirstFieldsMomentOrEveryLine) {
  const Clip& clip = GetParam();
  const std::filesystem::path video =
      MakeClip(std::string("interlace-") + clip.name, clip.extension, clip.source, clip.filters,
               clip.coding);
  const std::filesystem::path reference =
      MakeClip(std::string("interlace-reference-") + clip.name, "ts", clip.source, {"fps=25"},
               clip.progressive_coding);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(reference.empty());
  const test_support::ScratchDir scratch;
  // 0 s: the first frame, a keyframe with no frame before it; 1 s: inside a
  // group of pictures.
  for (const int seconds : {0, 1}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    const std::optional<RgbImage> picture = Picture(video, seconds, scratch, "picture");
    const std::optional<RgbImage> source = Picture(reference, seconds, scratch, "source");
    ASSERT_TRUE(picture.has_value());
    ASSERT_TRUE(source.has_value());
    ASSERT_EQ(picture->width, source->width);
    ASSERT_EQ(picture->height, source->height);
    const double psnr = LumaPsnr(*picture, *source);
    if (clip.content == Content::kMoving) {
      EXPECT_LE(Combing(*picture), kMaxCombingOverSource * Combing(*source));
      EXPECT_GE(psnr, kMinDeinterlacedPsnr);
    } else {
      EXPECT_GE(psnr, kMinKeptPsnr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, InterlacedVideo,
    testing::Values(Clip{"Mpeg2Ts576iTopFirst", Content::kMoving, kSd, kWeaveTop, Mpeg2Ts(true),
                         kMpeg2Progressive},
                    Clip{"Mpeg2Ts576iBottomFirst", Content::kMoving, kSd, kWeaveBottom,
                         Mpeg2Ts(false), kMpeg2Progressive},
                    Clip{"Mpeg2Ts576PsF", Content::kSegmented, kSd, kSegmentsTop, Mpeg2Ts(true),
                         kMpeg2Progressive},
                    Clip{"Mpeg2Mkv576iDeclaredProgressive", Content::kMoving, kSd, kWeaveTop,
                         kMpeg2MkvSaysProgressive, kMpeg2Progressive, "mkv"},
                    Clip{"Mpeg2Ts576iStill", Content::kStill, kSdStill, kWeaveTop, Mpeg2Ts(true),
                         kMpeg2Progressive},
                    Clip{"H264Mbaff1080iTopFirst", Content::kMoving, kHd, kWeaveTop,
                         H264Mbaff(true), kH264Progressive},
                    Clip{"H264Mbaff1080iBottomFirst", Content::kMoving, kHd, kWeaveBottom,
                         H264Mbaff(false), kH264Progressive},
                    Clip{"H264Mbaff1080PsF", Content::kSegmented, kHd, kSegmentsTop,
                         H264Mbaff(true), kH264Progressive}),
    [](const testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frame_tests
