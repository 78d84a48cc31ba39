// A valid video larger than a fixed read budget would allow: Matroska
// without cues, as written to a pipe, whose frame past the 2 GiB point can
// be reached only by reading the file up to it. The file is written here,
// its black frames left as a hole so that it takes seconds to make and
// next to no disk; only the frames around the one asked for are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/frame_number_pattern.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Grey frames of 8 MiB, one a second: the hole of black frames ends past
// 2 GiB, and the written frames after it carry their numbers.
constexpr int kWidth = 4096;
constexpr int kHeight = 2048;
constexpr std::int64_t kFrameBytes = std::int64_t{kWidth} * kHeight;
constexpr int kBlackFrames = 280;  // 2.3 GB
constexpr int kNumberedFrames = 5;
constexpr int kAskedFrame = kBlackFrames + 2;  // at this second
static_assert(kBlackFrames * kFrameBytes > (std::int64_t{2} << 30));

// EBML's variable-length size, in eight bytes whatever the value.
void AppendSize(Bytes& out, std::uint64_t size) {
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
}

void AppendId(Bytes& out, std::uint32_t id) {
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(id >> shift);
    started = started || byte != 0;
    if (started) {
      out.push_back(byte);
    }
  }
}

void AppendElement(Bytes& out, std::uint32_t id, const Bytes& body) {
  AppendId(out, id);
  AppendSize(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

Bytes Unsigned(std::uint64_t value) {
  Bytes bytes;
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The EBML header, and the start of a Segment of unknown size (written to a
// pipe, nothing could be filled in later) with its Info and Tracks: one
// grey uncompressed video track. No Cues, no SeekHead, no Duration.
Bytes Head() {
  Bytes ebml;
  AppendElement(ebml, 0x4286, Unsigned(1));  // EBMLVersion
  AppendElement(ebml, 0x42F7, Unsigned(1));  // EBMLReadVersion
  AppendElement(ebml, 0x42F2, Unsigned(4));  // EBMLMaxIDLength
  AppendElement(ebml, 0x42F3, Unsigned(8));  // EBMLMaxSizeLength
  AppendElement(ebml, 0x4282, Text("matroska"));
  AppendElement(ebml, 0x4287, Unsigned(4));  // DocTypeVersion
  AppendElement(ebml, 0x4285, Unsigned(2));  // DocTypeReadVersion
  Bytes head;
  AppendElement(head, 0x1A45DFA3, ebml);
  AppendId(head, 0x18538067);  // Segment
  head.insert(head.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

  Bytes info;
  AppendElement(info, 0x2AD7B1, Unsigned(1000000));  // TimestampScale: milliseconds
  AppendElement(info, 0x4D80, Text("stillgrab-test"));
  AppendElement(info, 0x5741, Text("stillgrab-test"));
  AppendElement(head, 0x1549A966, info);

  Bytes video;
  AppendElement(video, 0xB0, Unsigned(kWidth));
  AppendElement(video, 0xBA, Unsigned(kHeight));
  AppendElement(video, 0x2EB524, Text("Y800"));  // ColourSpace: 8-bit grey
  Bytes track;
  AppendElement(track, 0xD7, Unsigned(1));               // TrackNumber
  AppendElement(track, 0x73C5, Unsigned(1));             // TrackUID
  AppendElement(track, 0x83, Unsigned(1));               // TrackType: video
  AppendElement(track, 0x9C, Unsigned(0));               // FlagLacing
  AppendElement(track, 0x23E383, Unsigned(1000000000));  // DefaultDuration: 1 s
  AppendElement(track, 0x86, Text("V_UNCOMPRESSED"));
  AppendElement(track, 0xE0, video);
  Bytes tracks;
  AppendElement(tracks, 0xAE, track);
  AppendElement(head, 0x1654AE6B, tracks);
  return head;
}

// A Cluster holding frame `index` as one keyframe SimpleBlock, up to the
// start of the frame's pixels.
Bytes ClusterHeader(int index) {
  Bytes block_head = {0x81, 0x00, 0x00, 0x80};  // track 1, at the cluster's time, keyframe
  Bytes timestamp;
  AppendElement(timestamp, 0xE7, Unsigned(static_cast<std::uint64_t>(index) * 1000));
  Bytes cluster;
  AppendId(cluster, 0x1F43B675);
  const std::uint64_t block_size = block_head.size() + kFrameBytes;
  // Timestamp, then the SimpleBlock's ID (1), size (8) and body.
  AppendSize(cluster, timestamp.size() + 1 + 8 + block_size);
  cluster.insert(cluster.end(), timestamp.begin(), timestamp.end());
  AppendId(cluster, 0xA3);
  AppendSize(cluster, block_size);
  cluster.insert(cluster.end(), block_head.begin(), block_head.end());
  return cluster;
}

bool WriteAt(int fd, const void* data, std::size_t bytes, off_t at) {
  const auto* next = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = pwrite(fd, next, bytes, at);
    if (written <= 0) {
      return false;
    }
    next += written;
    at += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

// The file, its black frames a hole. False when it could not be written.
bool WriteLargeMatroska(const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const Bytes head = Head();
  bool written = WriteAt(fd, head.data(), head.size(), 0);
  off_t at = static_cast<off_t>(head.size());
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kFrameBytes));
  for (int index = 0; written && index < kBlackFrames + kNumberedFrames; ++index) {
    const Bytes cluster = ClusterHeader(index);
    written = WriteAt(fd, cluster.data(), cluster.size(), at);
    at += static_cast<off_t>(cluster.size());
    if (index >= kBlackFrames) {
      test_fixtures::DrawFrameNumber(index, kWidth, kHeight, picture.data(), kWidth);
      written = written && WriteAt(fd, picture.data(), picture.size(), at);
    }
    at += kFrameBytes;
  }
  written = written && ftruncate(fd, at) == 0;
  return close(fd) == 0 && written;
}

TEST(LargeFile, CuelessMatroskaPastTwoGigabytesGivesItsFrame) {
  const test_support::ScratchDir scratch;
  const fs::path video = scratch / "recording.mkv";
  ASSERT_TRUE(WriteLargeMatroska(video)) << "the file could not be written";
  ASSERT_GT(fs::file_size(video), std::uintmax_t{2} << 30);
  const fs::path picture = scratch / "picture.jpg";
  const test_support::RunResult run =
      test_support::RunAsCaller(test_support::StillgrabBinary(),
                                {video.string(), picture.string(), std::to_string(kAskedFrame)});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.signal, 0);
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no picture";
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(kAskedFrame));
}

}  // namespace
