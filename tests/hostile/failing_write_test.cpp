// The disk stops taking bytes in the middle of the picture (a file size limit
// stands in for a full disk or quota): the built tool must leave the file
// that was at the output path byte for byte as it was, and nothing beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "fixtures/frame_number_pattern.h"
#include "folder_snapshot.h"
#include "hostile_corpus.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kHangBound{30};
// Less than any picture of the numbered videos, more than nothing: the
// write stops part way through.
constexpr rlim_t kSmallFileLimit = 512;
// Room for the whole picture.
constexpr rlim_t kAmpleFileLimit = 1 << 20;

class FailingWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path fixture = NumberedVideo(Container::kMp4H264);
    ASSERT_FALSE(fixture.empty());
    fs::copy_file(fixture, scratch_ / "video.mp4");
    std::ofstream(scratch_ / "picture.jpg", std::ios::binary) << "the picture of an earlier run";
  }

  test_support::RunResult RunWithFileLimit(rlim_t limit) {
    test_support::RunLimits limits;
    limits.timeout = kHangBound;
    limits.file_size_limit = limit;
    return test_support::RunAsCaller(
        test_support::StillgrabBinary(),
        {(scratch_ / "video.mp4").string(), (scratch_ / "picture.jpg").string(), "1"}, limits);
  }

  test_support::ScratchDir scratch_;
};

TEST_F(FailingWriteTest, KeepsTheOldFileAndLeavesNothingElse) {
  const FolderSnapshot before = TakeSnapshot(scratch_.path());
  const test_support::RunResult result = RunWithFileLimit(kSmallFileLimit);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0) << "the tool must not die of SIGXFSZ";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(TakeSnapshot(scratch_.path()), before);
}

// Without this, the test above would pass on a tool that never writes.
TEST_F(FailingWriteTest, WithRoomTheOldFileGivesWayToThePicture) {
  const test_support::RunResult result = RunWithFileLimit(kAmpleFileLimit);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  const auto image = test_support::ReadJpegFile(scratch_ / "picture.jpg");
  ASSERT_TRUE(image.has_value());
  ASSERT_GT(fs::file_size(scratch_ / "picture.jpg"), kSmallFileLimit);
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(kRate));
  EXPECT_EQ(scratch_.Entries(), (std::vector<std::string>{"picture.jpg", "video.mp4"}));
}

}  // namespace
}  // namespace hostile_test
