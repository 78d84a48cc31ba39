// How the tool starts its reader: a program of its own, found beside the
// tool, with an empty environment and nothing of the caller's on its
// command line; and so the callers that the reader once paid for (a huge
// environment, a machine without /proc) get their picture like any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::StillgrabBinary;

const fs::path kStrace = "/usr/bin/strace";
const fs::path kBash = "/bin/bash";
constexpr int kWidth = 320;
constexpr int kHeight = 240;

const fs::path& SampleVideo() {
  static const fs::path video =
      test_support::CachedFixture("reader-start-sample.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                        "testsrc2=size=" + std::to_string(kWidth) + "x" +
                                            std::to_string(kHeight) + ":rate=25:duration=3",
                                        "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectPicture(const fs::path& picture) {
  const auto image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no complete picture at " << picture;
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);
}

// The tool as callers start it (bash's exec -a gives it the video as token
// 0), with `environment` as the whole environment and `prelude` run by the
// shell first.
std::vector<std::string> CallThroughBash(const fs::path& video, const fs::path& picture,
                                         const std::string& prelude = "") {
  return {"bash",
          "-c",
          prelude + "exec -a \"$0\" \"$1\" \"$2\" 1",
          video.string(),
          StillgrabBinary().string(),
          picture.string()};
}

TEST(ReaderStart, IsAProgramOfItsOwnWithNothingOfTheCaller) {
  ASSERT_TRUE(fs::exists(kStrace)) << "scripts/install-deps installs strace";
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path picture = scratch / "caller-picture.jpg";
  const fs::path log = scratch / "execs.log";
  std::vector<std::string> tokens = {"strace", "-f", "-qq", "-v", "-s", "4096", "-o", log, "-e",
                                     "trace=execve,open,openat", "-E",
                                     "STILLGRAB_CALLER_SECRET=caller-secret",
                                     // LeakSanitizer cannot work under a tracer; the
                                     // sanitizer build's tool would fail at its exit.
                                     "-E", "ASAN_OPTIONS=detect_leaks=0", "--", kBash};
  const std::vector<std::string> call = CallThroughBash(SampleVideo(), picture);
  tokens.insert(tokens.end(), call.begin() + 1, call.end());
  const RunResult run = RunAsCaller(kStrace, tokens);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  ExpectPicture(picture);

  const std::string trace = ReadAll(log);
  std::vector<std::string> reader_starts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("execve(") != std::string::npos &&
        line.find("stillgrab-reader") != std::string::npos) {
      reader_starts.push_back(line);
    }
    EXPECT_EQ(line.find("pagemap"), std::string::npos) << line;
  }
  ASSERT_EQ(reader_starts.size(), 1u) << trace;
  const std::string& start = reader_starts.front();
  const std::string reader = (StillgrabBinary().parent_path() / "stillgrab-reader").string();
  // The program beside the tool, its own path its only argument, and an
  // empty environment.
  EXPECT_NE(start.find("execve(\"" + reader + "\", [\"" + reader + "\"], [])"), std::string::npos)
      << start;
  for (const std::string& callers : {SampleVideo().string(), picture.string(),
                                     std::string("caller-secret"), std::string("caller-picture")}) {
    EXPECT_EQ(start.find(callers), std::string::npos) << callers << " in " << start;
  }
}

// Callers that turn request headers into environment variables (CGI does)
// hand the tool a large environment; the reader never sees it.
TEST(ReaderStart, AHugeEnvironmentCostsNothing) {
  ASSERT_FALSE(SampleVideo().empty());
  constexpr int kVariables = 8;
  constexpr std::size_t kVariableBytes = 128 * 1024 - 64;  // under the kernel's cap on one string
  constexpr std::chrono::seconds kCpuBound{5};
  const ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  std::vector<std::string> tokens = {"env", "-i"};
  for (int index = 0; index < kVariables; ++index) {
    // Repetitive text is what a search for copies of it finds most often.
    tokens.push_back("HTTP_HEADER_" + std::to_string(index) + "=" +
                     std::string(kVariableBytes, 'a'));
  }
  tokens.push_back(kBash);
  const std::vector<std::string> call = CallThroughBash(SampleVideo(), picture);
  tokens.insert(tokens.end(), call.begin() + 1, call.end());
  const RunResult run = RunAsCaller("/usr/bin/env", tokens);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  ExpectPicture(picture);
  EXPECT_LE(run.cpu_time, kCpuBound);
}

// A bare container or chroot has no /proc: the tool finds its reader from the
// name it was started under, and the picture is made.
TEST(ReaderStart, NeedsNoProc) {
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  // A mount namespace of the run's own, in which /proc is taken away. Needs
  // the privilege to make one: the machine's root, or a user namespace.
  const std::string unmount = "umount -l /proc && ! test -e /proc/self/exe && ";
  std::vector<std::string> tokens = {"unshare", "-m", "--propagation", "private"};
  if (geteuid() != 0) {
    tokens.insert(tokens.begin() + 1, "-r");
  }
  tokens.push_back(kBash);
  const std::vector<std::string> call = CallThroughBash(SampleVideo(), picture, unmount);
  tokens.insert(tokens.end(), call.begin() + 1, call.end());
  const RunResult run = RunAsCaller("/usr/bin/unshare", tokens);
  if (run.exit_status != 0) {
    GTEST_SKIP() << "no mount namespace without /proc could be made here: " << run.err;
  }
  ExpectPicture(picture);
}

}  // namespace
