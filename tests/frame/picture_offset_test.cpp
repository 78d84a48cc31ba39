// The built tool on Theora pictures that start some columns into the coded
// frame. Theora codes whole 16-pixel blocks and says where in them the
// picture lies; a picture whose offset breaks the planes' alignment must come
// out as the player shows it, not as the wider coded frame squeezed to the
// picture's width.
//
// libtheora's encoder puts every picture at offset 0, so the fixtures are
// its output with the offset in the identification header patched, and the
// Ogg page that holds it given its checksum again.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/numbered_video.h"
#include "raw_pictures.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace frame_tests {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

constexpr int kWidth = 300;  // coded as 304: 4 columns to place the picture in
constexpr int kHeight = 240;
constexpr int kRate = 10;
constexpr int kSeconds = 1;

fs::path TheoraAtOffsetZero() {
  return test_fixtures::MakeCachedFile(
      "theora-300x240", "ogv",
      {"-f", "lavfi", "-i",
       "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
           ":rate=" + std::to_string(kRate) + ":duration=2",
       "-c:v", "libtheora", "-q:v", "8"});
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected, over the
// page with its checksum field zeroed.
std::uint32_t OggChecksum(const char* bytes, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= std::uint32_t{static_cast<unsigned char>(bytes[i])} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
  }
  return crc;
}

// Sets the horizontal picture offset in the Theora identification header,
// which is alone on the file's first Ogg page.
bool PlacePictureAt(std::vector<char>& file, int offset) {
  constexpr std::size_t kPageHeader = 27;
  constexpr std::size_t kSegmentCount = 26;
  constexpr std::size_t kChecksum = 22;
  constexpr std::size_t kPictureX = 20;  // within the header packet
  static const std::string kIdentification = "\x80theora";
  if (file.size() < kPageHeader || std::string(file.data(), 4) != "OggS") {
    return false;
  }
  const std::size_t segments = static_cast<unsigned char>(file[kSegmentCount]);
  std::size_t page = kPageHeader + segments;
  for (std::size_t i = 0; i < segments && kPageHeader + i < file.size(); ++i) {
    page += static_cast<unsigned char>(file[kPageHeader + i]);
  }
  const std::size_t packet = kPageHeader + segments;
  if (page > file.size() || packet + kPictureX >= page ||
      std::string(file.data() + packet, kIdentification.size()) != kIdentification ||
      file[packet + kPictureX] != 0) {
    return false;
  }
  file[packet + kPictureX] = static_cast<char>(offset);
  for (std::size_t i = 0; i < 4; ++i) {
    file[kChecksum + i] = 0;
  }
  const std::uint32_t checksum = OggChecksum(file.data(), page);
  for (std::size_t i = 0; i < 4; ++i) {
    file[kChecksum + i] = static_cast<char>(checksum >> (8 * i));
  }
  return true;
}

// The frame at kSeconds as ffmpeg decodes it in RGB, with `decoder_flags`.
std::vector<std::uint8_t> FfmpegFrame(const fs::path& video, const std::string& decoder_flags,
                                      const std::string& filters, const fs::path& out) {
  std::vector<std::string> args;
  if (!decoder_flags.empty()) {
    args = {"-flags", decoder_flags};
  }
  args.insert(args.end(), {"-i", video.string(), "-vf",
                           "select=eq(n\\," + std::to_string(kSeconds * kRate) + ")" + filters,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", out.string()});
  return test_support::RunFfmpeg(args) ? ReadRawPicture(out) : std::vector<std::uint8_t>{};
}

class PictureOffset : public testing::TestWithParam<int> {};

TEST_P(PictureOffset, ThePictureIsCutFromTheCodedFrameNotSqueezed) {
  const int offset = GetParam();
  const fs::path made = TheoraAtOffsetZero();
  ASSERT_FALSE(made.empty());
  const fs::path video = test_fixtures::MakePatchedCopy(
      made, "theora-offset", "picture x " + std::to_string(offset),
      [offset](std::vector<char>& file) { return PlacePictureAt(file, offset); });
  ASSERT_FALSE(video.empty()) << "no Theora identification header to patch";

  const ScratchDir scratch;
  const fs::path picture = scratch / "frame.jpg";
  test_support::RunAsCaller(test_support::StillgrabBinary(),
                            {video.string(), picture.string(), std::to_string(kSeconds)});
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no picture";
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);

  // The player's picture, cut where the header says; and the coded frame
  // from the aligned cut, squeezed into the picture's width.
  const std::vector<std::uint8_t> cut = FfmpegFrame(video, "unaligned", "", scratch / "cut.rgb");
  const std::vector<std::uint8_t> squeezed = FfmpegFrame(
      video, "",
      ",scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) + ":flags=bicubic",
      scratch / "squeezed.rgb");
  ASSERT_EQ(cut.size(), image->rgb.size());
  ASSERT_EQ(squeezed.size(), image->rgb.size());
  ASSERT_GT(MeanDifference(cut, squeezed), 3.0) << "the offset changes nothing here";
  const double to_cut = MeanDifference(image->rgb, cut);
  const double to_squeezed = MeanDifference(image->rgb, squeezed);
  EXPECT_LT(to_cut * 1.5, to_squeezed)
      << to_cut << " from the player's picture, " << to_squeezed << " from the squeezed frame";
}

// 2: two columns cut on each side; 4: all four on the left.
INSTANTIATE_TEST_SUITE_P(Theora, PictureOffset, testing::Values(2, 4));

}  // namespace
}  // namespace frame_tests
