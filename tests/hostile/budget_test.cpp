// The built tool, started as callers start it, on files made to exhaust a
// reader: pictures too large to keep sixteen of, streams that must be
// decoded to be probed, an hour of pictures to decode before the one asked
// for, sample tables declaring millions of samples, 100 GB of zeros past the
// end. On each it keeps the budget every run keeps, whatever the input: at
// most 1 GiB resident at its peak and 60 s of CPU time, its children
// included, and it still exits 0, prints nothing and leaves nothing behind.
// A level-conformant 8K stream, 8K HDR pictures stretched to their display
// aspect and a valid file with a foreign service name must still give their
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bombs.h"
#include "fixtures/numbered_video.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace budget_test {
namespace {

namespace fs = std::filesystem;
using crafted::CraftedFile;
using test_support::ScratchDir;

// The budget of every run, fixed in the product.
constexpr long kPeakResidentBudgetKib = 1024L * 1024;  // 1 GiB
constexpr std::chrono::seconds kCpuBudget{60};
// Far beyond what a run within the budget can take on two cores: a run that
// takes this long is hung, and is killed.
constexpr std::chrono::seconds kHangBound{150};
// Keeps a run that ignores the budget from taking the shared machine with
// it; well above the budget, so that a run over it still shows as such.
constexpr rlim_t kMachineGuardAddressSpace = rlim_t{3} << 30;

struct Row {
  std::string name;
  std::function<CraftedFile(const fs::path&)> make;
  // The picture's size when the row must give one; no picture otherwise.
  std::optional<std::pair<int, int>> picture;
  // The picture is allowed but not required: the file's pictures are huge
  // but may fit the budget, which decides.
  bool picture_optional = false;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// 8K 4:4:4 HDR with non-square pixels, whose pictures are two or three
// times the frame's pixels once widened to their display aspect: 64:27
// (pixels 4:3) and 32:9 (pixels 2:1), and that turned a quarter. Their
// linear light, whole, would be 500 to 800 MB beside frames of 200 MB.
// ffmpeg makes them once, of one frame of flat colour with a bright box
// that the tone curve has to bring down; flat, FFV1's 8K frame takes 1 MB.
struct WideHdr {
  std::string stem;
  std::string extension;
  std::string sample_aspect;  // as ffmpeg's setsar reads it
  std::vector<std::string> codec_args;
  bool turned = false;  // a quarter, by the MP4 track's matrix
};

constexpr int kWide64x27Width = crafted::kControlHeight * 64 / 27;
constexpr int kWide32x9Width = crafted::kControlHeight * 32 / 9;

CraftedFile WideHdrClip(const WideHdr& clip) {
  const std::string size =
      std::to_string(crafted::kControlWidth) + "x" + std::to_string(crafted::kControlHeight);
  // One frame, the one asked for at 0 s.
  const std::string pattern =
      "color=c=0x6080a0:s=" + size +
      ":r=25:d=0.04,drawbox=x=1920:y=1080:w=3840:h=2160:color=0xf0e0c0:t=fill";
  const std::string aspect = "setsar=" + clip.sample_aspect;
  std::vector<std::string> args = {
      "-f",     "lavfi",       "-i",      pattern, "-vf", aspect, "-color_primaries",
      "bt2020", "-colorspace", "bt2020nc"};
  args.insert(args.end(), clip.codec_args.begin(), clip.codec_args.end());
  fs::path file = test_fixtures::MakeCachedFile("wide-hdr-" + clip.stem, clip.extension, args);
  if (clip.turned && !file.empty()) {
    file = test_fixtures::MakePatchedCopy(
        file, "wide-hdr-turned", "display matrix 90", [](std::vector<char>& mp4) {
          return test_fixtures::SetFirstTrackMatrix(
              mp4, {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000});
        });
  }
  return {file, 0};
}

const std::vector<std::string> kFfv1Pq12Bits = {
    "-pix_fmt", "yuv444p12le", "-c:v", "ffv1", "-coder", "1", "-color_trc", "smpte2084"};
const std::vector<std::string> kH264HlgInterlaced10Bits = {
    "-pix_fmt",     "yuv444p10le",        "-c:v",       "libx264",
    "-preset",      "ultrafast",          "-flags",     "+ildct+ilme",
    "-x264-params", "interlaced=1:tff=1", "-color_trc", "arib-std-b67"};

Row WideHdrRow(const std::string& name, const WideHdr& clip, int width, int height) {
  return {name, [clip](const fs::path&) { return WideHdrClip(clip); },
          std::make_pair(width, height)};
}

std::vector<Row> Rows() {
  using crafted::H264Layout;
  return {
      {"PictureBuffers420",
       [](const fs::path& f) { return crafted::PictureBufferBomb(f, H264Layout::kHigh420x8); },
       std::nullopt},
      {"PictureBuffers444At14Bits",
       [](const fs::path& f) { return crafted::PictureBufferBomb(f, H264Layout::kHigh444x14); },
       std::nullopt},
      {"ProbeOversizePictureInMp4",
       [](const fs::path& f) { return crafted::OversizeProbeBomb(f, crafted::Wrapping::kMp4); },
       std::nullopt},
      {"ProbeOversizePictureInARawStream",
       [](const fs::path& f) { return crafted::OversizeProbeBomb(f, crafted::Wrapping::kRawH264); },
       std::nullopt},
      {"ProbeFourLargeStreams", crafted::FourStreamProbeBomb,
       std::make_pair(crafted::kLargeSide, crafted::kLargeSide), true},
      {"DecodeAnHourOfPictures", crafted::DecodeTimeBomb, std::nullopt},
      {"IndexOf89MillionSamples", [](const fs::path& f) { return crafted::IndexBomb(f, 1); },
       std::nullopt},
      {"IndexOf89MillionSamplesInFourTracks",
       [](const fs::path& f) { return crafted::IndexBomb(f, 4); }, std::nullopt},
      {"HundredGigabytesOfZerosAfterTheEnd", crafted::JunkAfterEnd, std::nullopt},
      {"ServiceNameInAForeignCharacterTable", crafted::ServiceNameInTurkish,
       std::make_pair(crafted::kSmallWidth, crafted::kSmallHeight)},
      {"Level62Conformant8K", crafted::Level62Control,
       std::make_pair(crafted::kControlWidth, crafted::kControlHeight)},
      WideHdrRow("Ffv1Pq444At64x27", {"ffv1-pq-4x3", "mkv", "4/3", kFfv1Pq12Bits}, kWide64x27Width,
                 crafted::kControlHeight),
      WideHdrRow("Ffv1Pq444At32x9", {"ffv1-pq-2x1", "mkv", "2/1", kFfv1Pq12Bits}, kWide32x9Width,
                 crafted::kControlHeight),
      WideHdrRow("H264HlgInterlaced444At32x9Turned",
                 {"h264-hlg-2x1", "mp4", "2/1", kH264HlgInterlaced10Bits, true},
                 crafted::kControlHeight, kWide32x9Width),
  };
}

class Budget : public testing::TestWithParam<Row> {};

TEST_P(Budget, KeptOnEveryInput) {
  const Row& row = GetParam();
  ScratchDir scratch;
  const CraftedFile input = row.make(scratch.path());
  ASSERT_FALSE(input.file.empty()) << "the input could not be made";
  const std::vector<std::string> inputs = scratch.Entries();
  const fs::path picture = scratch / "picture.jpg";

  test_support::RunLimits limits;
  limits.timeout = kHangBound;
  limits.address_space_limit = kMachineGuardAddressSpace;
  const test_support::RunResult run = test_support::RunAsCaller(
      test_support::StillgrabBinary(),
      {input.file.string(), picture.string(), std::to_string(input.seconds)}, limits);

  const auto cpu_ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.cpu_time).count();
  EXPECT_FALSE(run.timed_out) << "hung: killed after " << kHangBound.count() << " s, having used "
                              << cpu_ms << " ms of CPU time";
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_LE(run.peak_resident_kib, kPeakResidentBudgetKib)
      << "peak resident set " << run.peak_resident_kib / 1024 << " MiB";
  EXPECT_LE(run.cpu_time, kCpuBudget) << "CPU time " << cpu_ms << " ms";

  std::vector<std::string> expected_entries = inputs;
  if (row.picture && (!row.picture_optional || fs::exists(picture))) {
    const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << "no complete picture";
    EXPECT_EQ(image->width, row.picture->first);
    EXPECT_EQ(image->height, row.picture->second);
    expected_entries.push_back(picture.filename().string());
    std::sort(expected_entries.begin(), expected_entries.end());
  } else {
    EXPECT_FALSE(fs::exists(picture)) << "a picture, from a file made to exceed the budget";
  }
  EXPECT_EQ(scratch.Entries(), expected_entries);
}

INSTANTIATE_TEST_SUITE_P(CraftedInputs, Budget, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace budget_test
