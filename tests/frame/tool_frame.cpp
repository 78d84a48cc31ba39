/*
 * Gets a frame's number by running the built tool on a scratch JPEG path, then decoding that file
 * and reading its pattern.
 */
#include "tool_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/frame_number_pattern.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace frame_tests {

std::optional<int> FrameTheToolShows(const std::filesystem::path& video, int seconds) {
  const test_support::ScratchDir scratch;
  const std::filesystem::path picture = scratch / "frame.jpg";
  const test_support::RunResult run = test_support::RunAsCaller(
      test_support::StillgrabBinary(), {video.string(), picture.string(), std::to_string(seconds)});
  // Not fatal: a nonzero exit fails the test, yet the picture is still read.
  EXPECT_EQ(run.exit_status, 0);
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
  // Must precede the dereference below, which is undefined on an empty optional.
  if (!image.has_value()) {
    return std::nullopt;
  }
  return test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image));
}

}  // namespace frame_tests
