// Sizes: odd ones work, changed ones are scaled to what the header promised,
// impossible ones are refused before anything big is allocated; and requests
// the engine cannot serve are refused with a status that says why.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine_support.h"
#include "fixtures/encrypted_copies.h"
#include "fixtures/numbered_video.h"
#include "platform/directshow.h"
#include "video_recipes.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace frame_tests {
namespace {

using platform::picture::BitmapStride;
using platform::picture::PictureGeometry;
using platform::reader::DescribePicture;
using platform::reader::ExtractFrameAt;
using test_fixtures::MakeNumberedVideo;
using test_fixtures::NumberedVideo;

NumberedVideo SmallVideo(const std::string& stem, const std::string& extension,
                         std::vector<std::string> output) {
  NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.frames = 50;
  recipe.output_options = std::move(output);
  return recipe;
}

TEST(FrameBounds, OddSizeKeepsEveryPixelAndPadsRows) {
  NumberedVideo recipe = SmallVideo(
      "vp9-odd", "webm",
      {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p"});
  recipe.width = 161;
  recipe.height = 97;
  const Extraction extraction = ExtractAt(MakeNumberedVideo(recipe), 1.5);
  ASSERT_EQ(extraction.status, S_OK);
  EXPECT_EQ(extraction.geometry.width, 161);
  EXPECT_EQ(extraction.geometry.height, 97);
  EXPECT_EQ(BitmapStride(161), 484u);
  EXPECT_EQ(extraction.bitmap.size(), 484u * 97);
  EXPECT_EQ(NumberShown(extraction), std::optional<int>(37));
}

// Frames 0-49 at 160×96, then 50-99 at 320×192 in the same stream, whose
// header keeps the first size.
TEST(FrameBounds, ChangedSizeIsScaledToTheHeaders) {
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf",
                                         "0",    "-g",      "25",      "-f",       "h264"};
  NumberedVideo first = SmallVideo("h264-small-part", "h264", h264);
  NumberedVideo second = SmallVideo("h264-large-part", "h264", h264);
  second.width = 320;
  second.height = 192;
  second.first_number = 50;
  const std::filesystem::path first_part = MakeNumberedVideo(first);
  const std::filesystem::path second_part = MakeNumberedVideo(second);
  ASSERT_FALSE(first_part.empty() || second_part.empty());
  const std::filesystem::path file = test_fixtures::MakeCachedFile(
      "h264-size-change", "mkv",
      {"-framerate", "25", "-i", "concat:" + first_part.string() + "|" + second_part.string(), "-c",
       "copy"});
  for (const auto& [seconds, number] : {std::pair{1.5, 37}, std::pair{3.5, 87}}) {
    const Extraction extraction = ExtractAt(file, seconds);
    ASSERT_EQ(extraction.status, S_OK);
    EXPECT_EQ(extraction.geometry.width, 160);
    EXPECT_EQ(extraction.geometry.height, 96);
    EXPECT_EQ(NumberShown(extraction), std::optional<int>(number)) << "at " << seconds << " s";
  }
}

std::filesystem::path TinyVp9Ivf() {
  return MakeNumberedVideo(SmallVideo(
      "vp9-tiny", "ivf",
      {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-frames:v", "5"}));
}

// Headers that claim a picture no video has: longer than 16384 pixels a side,
// or more pixels in all than the engine takes.
class ImpossibleHeader : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ImpossibleHeader, IsRefusedWhenDescribed) {
  const auto [width, height] = GetParam();
  const std::filesystem::path file = test_fixtures::MakePatchedCopy(
      TinyVp9Ivf(), "vp9-claims", std::to_string(width) + "x" + std::to_string(height),
      [&](std::vector<char>& bytes) { return test_fixtures::SetIvfSize(bytes, width, height); });
  ASSERT_FALSE(file.empty());
  // Without probing, the stream keeps what the header says.
  const platform::reader::FormatContextPtr context = OpenFile(file, false);
  ASSERT_NE(context, nullptr);
  const int video = FirstVideoStream(*context);
  ASSERT_GE(video, 0);
  ASSERT_EQ(context->streams[video]->codecpar->width, width);
  PictureGeometry geometry;
  EXPECT_EQ(DescribePicture(*context->streams[video], &geometry), VFW_E_INVALIDMEDIATYPE);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImpossibleHeader,
                         testing::Values(std::pair{20000, 96}, std::pair{96, 16385},
                                         std::pair{16000, 16000}));

// FFmpeg's allocations are capped while the engine works, so that trying to
// allocate a picture of the claimed size shows as running out of memory.
class AllocationCeiling {
 public:
  explicit AllocationCeiling(std::size_t bytes) { av_max_alloc(bytes); }
  ~AllocationCeiling() { av_max_alloc(std::numeric_limits<int>::max()); }
  AllocationCeiling(const AllocationCeiling&) = delete;
  AllocationCeiling& operator=(const AllocationCeiling&) = delete;
};

constexpr std::size_t kAllocationCeiling = 64 << 20;

// The header promises 160×96; the only frame says 16000×16000. The decoder
// must refuse it from its size alone, not try to allocate 768 MB for it.
TEST(FrameBounds, FrameLargerThanAnyVideoIsRefusedUnallocated) {
  const std::filesystem::path png =
      MakeNumberedVideo(SmallVideo("png-one-frame", "mov", {"-c:v", "png", "-frames:v", "1"}));
  const std::filesystem::path file = test_fixtures::MakePatchedCopy(
      png, "png-huge-frame", "16000x16000",
      [](std::vector<char>& bytes) { return test_fixtures::SetFirstPngSize(bytes, 16000, 16000); });
  ASSERT_FALSE(file.empty());
  const platform::reader::FormatContextPtr context = OpenFile(file, false);
  ASSERT_NE(context, nullptr);
  PictureGeometry geometry;
  ASSERT_EQ(DescribePicture(*context->streams[0], &geometry), S_OK);
  const AllocationCeiling ceiling(kAllocationCeiling);
  std::vector<BYTE> bitmap;
  const HRESULT status = ExtractFrameAt(*context, 0, 0.0, geometry, &bitmap);
  EXPECT_TRUE(FAILED(status));
  EXPECT_NE(status, E_OUTOFMEMORY);
  EXPECT_TRUE(bitmap.empty());
}

TEST(FrameBounds, AudioStreamIsNotAPicture) {
  const std::filesystem::path file = test_fixtures::MakeCachedFile(
      "audio-only", "m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  const platform::reader::FormatContextPtr context = OpenFile(file);
  ASSERT_NE(context, nullptr);
  PictureGeometry geometry;
  EXPECT_EQ(DescribePicture(*context->streams[0], &geometry), VFW_E_INVALIDMEDIATYPE);
  std::vector<BYTE> bitmap(1);
  EXPECT_EQ(ExtractFrameAt(*context, 0, 0.0, {160, 96, 0, false}, &bitmap), VFW_E_INVALIDMEDIATYPE);
  EXPECT_TRUE(bitmap.empty());
}

TEST(FrameBounds, RequestsThatCannotBeServedAreRefused) {
  const std::filesystem::path file = TinyVp9Ivf();
  const platform::reader::FormatContextPtr context = OpenFile(file);
  ASSERT_NE(context, nullptr);
  PictureGeometry geometry;
  ASSERT_EQ(DescribePicture(*context->streams[0], &geometry), S_OK);
  std::vector<BYTE> bitmap;
  EXPECT_EQ(ExtractFrameAt(*context, 0, -1.0, geometry, &bitmap), E_INVALIDARG);
  EXPECT_EQ(ExtractFrameAt(*context, 0, std::nan(""), geometry, &bitmap), E_INVALIDARG);
  EXPECT_EQ(ExtractFrameAt(*context, 1, 0.0, geometry, &bitmap), E_INVALIDARG);
  EXPECT_EQ(ExtractFrameAt(*context, 0, 0.0, {160, 96, 45, false}, &bitmap), E_INVALIDARG);
  EXPECT_EQ(ExtractFrameAt(*context, 0, 0.0, {20000, 20000, 0, false}, &bitmap), E_INVALIDARG);
  EXPECT_EQ(ExtractFrameAt(*context, 0, std::numeric_limits<double>::infinity(), geometry, &bitmap),
            S_FALSE);
  EXPECT_TRUE(bitmap.empty());
  // The same file still gives its picture afterwards.
  EXPECT_EQ(ExtractFrameAt(*context, 0, 0.0, geometry, &bitmap), S_OK);
}

// Encrypted copies of the table's H.264 file. Decoded without the key they
// give noise, so the engine must refuse them, whichever way the file says it
// is encrypted; the clear source shows its frame.
struct EncryptionCase {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;
  HRESULT status;
  const char* skip_reason;  // a known gap, left to the owner of the fix
};

void PrintTo(const EncryptionCase& c, std::ostream* out) {
  *out << c.name;
}

class EncryptedStream : public testing::TestWithParam<EncryptionCase> {};

TEST_P(EncryptedStream, IsRefusedBeforeDecoding) {
  const EncryptionCase& c = GetParam();
  if (c.skip_reason != nullptr) {
    GTEST_SKIP() << c.skip_reason;
  }
  const std::filesystem::path source = MakeNumberedVideo(ContainerCases().front().recipe);
  const std::filesystem::path file = c.make(source);
  ASSERT_FALSE(file.empty()) << "fixture could not be made";
  const Extraction extraction = ExtractAt(file, 1.0);
  if (c.status == S_OK) {
    ASSERT_EQ(extraction.status, S_OK);
    EXPECT_EQ(NumberShown(extraction), std::optional<int>(25));
    return;
  }
  // Refused when described, or at the latest while extracting.
  const HRESULT status =
      FAILED(extraction.describe_status) ? extraction.describe_status : extraction.status;
  EXPECT_EQ(status, c.status);
  EXPECT_TRUE(extraction.bitmap.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, EncryptedStream,
    testing::Values(EncryptionCase{"ClearSource", [](const auto& source) { return source; }, S_OK,
                                   nullptr},
                    // Streamed MP4 whose first samples are clear: told by its samples.
                    EncryptionCase{"ClearMp4WithProtectionHeader",
                                   [](const auto& source) {
                                     return test_fixtures::MakeClearMp4WithProtectionHeader(source);
                                   },
                                   S_OK, nullptr},
                    EncryptionCase{"CencMp4WithProtectionHeader",
                                   [](const auto& source) {
                                     return test_fixtures::MakeEncryptedMp4(
                                         source, test_fixtures::ProtectionHeader::kPresent);
                                   },
                                   MEDIA_E_ENCRYPTED_STREAM, nullptr},
                    EncryptionCase{"MatroskaContentEncryption",
                                   [](const auto& source) {
                                     return test_fixtures::MakeEncryptedMatroska(source);
                                   },
                                   MEDIA_E_ENCRYPTED_STREAM, nullptr},
                    // What ffmpeg's own muxer writes: FFmpeg 5.1's mov demuxer keeps the
                    // 'tenc'/'senc' boxes to itself and marks only the packets.
                    EncryptionCase{"CencMp4WithoutProtectionHeader",
                                   [](const auto& source) {
                                     return test_fixtures::MakeEncryptedMp4(
                                         source, test_fixtures::ProtectionHeader::kAbsent);
                                   },
                                   MEDIA_E_ENCRYPTED_STREAM, nullptr}),
    [](const testing::TestParamInfo<EncryptionCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace frame_tests
