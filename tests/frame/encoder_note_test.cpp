// The built tool on an H.264 4:4:4 stream whose first packet carries the
// note of the x264 build that made it: FFmpeg's decoder changes how it
// predicts every picture for builds before 151, and only the first packet
// says which build it was. A picture taken from a later keyframe must be
// the one a player starting at 0 shows, not what a decoder that started at
// that keyframe (as `ffmpeg -ss` does) makes of it.
//
// The stream is made by today's x264 and its note patched to claim build
// 150, so here the workaround spoils the picture rather than mending it;
// what counts is only that the tool decodes as a player from the start does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

constexpr int kSeconds = 2;  // frame 50, ten frames after the keyframe at 40
constexpr int kRate = 25;
// How much nearer the decode from the start the picture must be than the
// decode from the keyframe.
constexpr double kNearerBy = 1.25;

// Lossless 4:4:4 with 8x8 intra prediction, where the workaround applies.
fs::path Stream444() {
  return test_fixtures::MakeCachedFile(
      "x264-444-lossless", "mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=4", "-c:v", "libx264", "-qp",
       "0", "-pix_fmt", "yuv444p", "-g", "40", "-bf", "0"});
}

bool ClaimBuild150(std::vector<char>& file) {
  static const std::string kNote = "x264 - core ";
  const auto note = std::search(file.begin(), file.end(), kNote.begin(), kNote.end());
  if (note == file.end() ||
      std::search(note + 1, file.end(), kNote.begin(), kNote.end()) != file.end()) {
    return false;  // the note once, in the first packet, or the fixture is not what it seems
  }
  const auto digits = note + static_cast<std::ptrdiff_t>(kNote.size());
  if (file.end() - digits < 4 || !std::all_of(digits, digits + 3, ::isdigit) ||
      ::isdigit(digits[3])) {
    return false;
  }
  std::copy_n("150", 3, digits);
  return true;
}

// Frame `frame` as ffmpeg decodes it, in RGB: from the start, or after a
// seek to its second (from the keyframe before it).
std::vector<std::uint8_t> FfmpegFrame(const fs::path& video, int frame, bool seek,
                                      const ScratchDir& scratch) {
  const fs::path out = scratch / (seek ? "seek.rgb" : "start.rgb");
  // One decoding thread: with several, how the decoder conceals this
  // stream's errors depends on how its threads interleave, and a busy
  // machine moves either reference towards the other.
  std::vector<std::string> args = {"-threads", "1"};
  if (seek) {
    args.insert(args.end(), {"-ss", std::to_string(frame / kRate), "-i", video.string()});
  } else {
    args.insert(args.end(),
                {"-i", video.string(), "-vf", "select=eq(n\\," + std::to_string(frame) + ")"});
  }
  args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", out.string()});
  return test_support::RunFfmpeg(args) ? ReadRawPicture(out) : std::vector<std::uint8_t>{};
}

TEST(EncoderNote, FromALaterKeyframeThePictureIsThePlayersFromTheStart) {
  const fs::path made = Stream444();
  ASSERT_FALSE(made.empty());
  const fs::path video =
      test_fixtures::MakePatchedCopy(made, "x264-444-build150", "note says 150", ClaimBuild150);
  ASSERT_FALSE(video.empty()) << "no single x264 note to patch";
  const ScratchDir scratch;
  const fs::path picture = scratch / "frame.jpg";
  test_support::RunAsCaller(test_support::StillgrabBinary(),
                            {video.string(), picture.string(), std::to_string(kSeconds)});
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no picture";

  const std::vector<std::uint8_t> from_start =
      FfmpegFrame(video, kSeconds * kRate, /*seek=*/false, scratch);
  const std::vector<std::uint8_t> after_seek =
      FfmpegFrame(video, kSeconds * kRate, /*seek=*/true, scratch);
  ASSERT_EQ(from_start.size(), image->rgb.size());
  ASSERT_EQ(after_seek.size(), image->rgb.size());
  // The two decodes differ throughout; the JPEG of so busy a picture is
  // itself far from either, so the picture is judged by which it is nearer,
  // by a clear margin. The tool decodes on several threads, and how the
  // decoder conceals this stream's errors then varies from run to run: on
  // a busy machine its picture was seen 1.4 times nearer the decode from
  // the start, 1.7 times on an idle one.
  const double to_start = MeanDifference(image->rgb, from_start);
  const double to_seek = MeanDifference(image->rgb, after_seek);
  ASSERT_GT(MeanDifference(from_start, after_seek), 20.0) << "the note changes nothing here";
  EXPECT_LT(to_start * kNearerBy, to_seek) << "nearer the decode from the keyframe: " << to_start
                                           << " from the start, " << to_seek << " after the seek";
}

}  // namespace
}  // namespace frame_tests
