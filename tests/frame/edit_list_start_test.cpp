// The built tool on an HEVC clip whose edit list starts after its first
// keyframe, as phones and editors trim them: the keyframe's own frame is
// decoded but never shown. The picture at 0 s is the first frame after the
// edit, and finding it takes one pass from that keyframe: the tool reads no
// more of the file for it than for the same moment of the next GOP. A
// search that took the first frame out, a predicted one, for proof that the
// keyframe was none would step back onto the same keyframe again and again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "support/bytes_read.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace frame_tests {
namespace {

using test_support::ScratchDir;

constexpr int kRate = 30;
constexpr int kFramesBeforeEdit = 15;  // the edit starts half a second in

// 320×192 HEVC at 30 frames a second, a keyframe every second, with noise
// behind the numbers so that each GOP is a good part of the file. Copied
// from half a second on: the copy keeps the keyframe at 0 and starts its
// edit list at frame 15.
std::filesystem::path ClipWithEditList() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "hevc-noise-gop30";
  recipe.extension = "mov";
  recipe.width = 320;
  recipe.height = 192;
  recipe.frames = 105;
  recipe.rate = std::to_string(kRate);
  recipe.output_options = {
      "-vf",          "noise=alls=50:allf=t+u,format=yuv420p",
      "-c:v",         "libx265",
      "-preset",      "ultrafast",
      "-x265-params", "log-level=error:keyint=30:min-keyint=30:scenecut=0:bframes=3",
      "-tag:v",       "hvc1"};
  const std::filesystem::path made = test_fixtures::MakeNumberedVideo(recipe);
  if (made.empty()) {
    return {};
  }
  return test_fixtures::MakeCachedFile("hevc-edit-list", "mov",
                                       {"-ss", "0.5", "-i", made.string(), "-c", "copy"});
}

struct Grab {
  std::optional<int> frame;
  std::optional<std::int64_t> bytes_read;
};

Grab GrabAt(const std::filesystem::path& video, int seconds) {
  const ScratchDir scratch;
  const std::filesystem::path picture = scratch / "frame.jpg";
  const std::optional<std::int64_t> before = test_support::BytesReadSoFar();
  test_support::RunAsCaller(test_support::StillgrabBinary(),
                            {video.string(), picture.string(), std::to_string(seconds)});
  const std::optional<std::int64_t> after = test_support::BytesReadSoFar();
  Grab grab;
  if (before && after) {
    grab.bytes_read = *after - *before;
  }
  if (const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture)) {
    grab.frame = test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image));
  }
  return grab;
}

TEST(EditListAfterKeyframe, ShowsTheFramesAfterTheEdit) {
  const std::filesystem::path video = ClipWithEditList();
  ASSERT_FALSE(video.empty());
  for (const int seconds : {0, 1, 2}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(GrabAt(video, seconds).frame,
              std::optional<int>(kFramesBeforeEdit + seconds * kRate));
  }
}

TEST(EditListAfterKeyframe, ReadsNoMoreAtTheStartThanAGopLater) {
  const std::filesystem::path video = ClipWithEditList();
  ASSERT_FALSE(video.empty());
  // 0 s and 1 s both lie half a second past a keyframe.
  const Grab start = GrabAt(video, 0);
  const Grab later = GrabAt(video, 1);
  if (!start.bytes_read || !later.bytes_read) {
    GTEST_SKIP() << "the kernel keeps no count of the bytes a process reads";
  }
  ASSERT_EQ(start.frame, std::optional<int>(kFramesBeforeEdit));
  // A GOP is about a third of the file: reading it once more than at 1 s
  // would exceed this.
  const auto file_size = static_cast<std::int64_t>(std::filesystem::file_size(video));
  EXPECT_LE(*start.bytes_read, *later.bytes_read + file_size / 4)
      << "the file is " << file_size << " bytes";
}

}  // namespace
}  // namespace frame_tests
