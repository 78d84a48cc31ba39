// The tool as its callers start it: token 0 is the video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::ScratchDir;
using test_support::StillgrabBinary;
using Names = std::vector<std::string>;

// A short, small video that the tool can always take a picture from.
const fs::path& SampleVideo() {
  // Made on the first call and kept for the life of the process, so the tests share one file and
  // must only read or copy it.
  static const fs::path video =
      test_support::CachedFixture("command-line-sample.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                        "testsrc2=size=96x64:rate=10:duration=3", "-c:v", "libx264",
                                        "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

// Runs the tool and checks what every run must hold: exit 0, no output.
void RunQuietly(const std::vector<std::string>& tokens) {
  // The tokens become the whole argument vector, with no program name put in front, so the video
  // itself sits in argv[0].
  const test_support::RunResult result = RunAsCaller(StillgrabBinary(), tokens);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  // This holds for runs that make no picture too, so a test can tell success from refusal only by
  // looking at the files.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

class CommandLineTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's files and the exact
  // listings below hold.
  ScratchDir scratch_;
};

TEST_F(CommandLineTest, ThreeTokensMakeAPicture) {
  const fs::path picture = scratch_ / "picture.jpg";
  RunQuietly({SampleVideo().string(), picture.string(), "1"});
  const auto image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 96);
  EXPECT_EQ(image->height, 64);
  // Comparing the whole listing also catches a temporary file left beside the picture.
  EXPECT_EQ(scratch_.Entries(), Names{"picture.jpg"});
}

TEST_F(CommandLineTest, AnyOtherCountDoesNothing) {
  const std::string video = SampleVideo().string();
  const std::string picture = (scratch_ / "picture.jpg").string();
  // Counts of 0, 1, 2 and 4. The last two lines both hold four tokens, so a failure message alone
  // does not tell them apart.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {video},
      {video, picture},
      {video, picture, "1", "extra"},
      // The ordinary form a shell builds: the program's own path comes first.
      {StillgrabBinary().string(), video, picture, "1"},
  };
  for (const auto& tokens : lines) {
    RunQuietly(tokens);
    EXPECT_EQ(scratch_.Entries(), Names{}) << tokens.size() << " tokens";
  }
}

TEST_F(CommandLineTest, InputsThatHoldNoPictureLeaveNothing) {
  std::ofstream(scratch_ / "text.txt") << "not a video at all\n";
  // Opening the stream is enough to create a file of zero bytes.
  std::ofstream(scratch_ / "empty.mp4");
  fs::create_directory(scratch_ / "folder.mp4");
  const Names inputs = {"missing.mp4", "text.txt", "empty.mp4", "folder.mp4"};
  for (const std::string& input : inputs) {
    RunQuietly({(scratch_ / input).string(), (scratch_ / "picture.jpg").string(), "1"});
    EXPECT_FALSE(fs::exists(scratch_ / "picture.jpg")) << input;
  }
  // An empty token 0 names no file.
  RunQuietly({"", (scratch_ / "picture.jpg").string(), "1"});
  // The comparison depends on order, so the names are listed alphabetically; missing.mp4 must not
  // have been created either.
  EXPECT_EQ(scratch_.Entries(), (Names{"empty.mp4", "folder.mp4", "text.txt"}));
}

TEST_F(CommandLineTest, PathsAreTakenByteForByte) {
  // The byte \xff never occurs in valid UTF-8, so a tool that decoded or re-encoded its paths
  // would fail to find that file.
  const Names names = {"with blanks and \"quotes\".mp4", "caf\xc3\xa9 \xe6\x98\xa0\xe5\x83\x8f.mp4",
                       "latin1-\xe9t\xe9 \xff.mp4", "-starts-with-dash.mp4"};
  for (const std::string& name : names) {
    const fs::path video = scratch_ / name;
    fs::copy_file(SampleVideo(), video);
    // \xfe is not valid UTF-8 either, which puts the output path to the same test even when the
    // video's name is plain ASCII. Each picture has its own name, so one from an earlier round
    // cannot pass for this one.
    const fs::path picture = scratch_ / (name + " \xfe.jpg");
    RunQuietly({video.string(), picture.string(), "2"});
    EXPECT_TRUE(test_support::ReadJpegFile(picture).has_value()) << name;
  }
}

}  // namespace
