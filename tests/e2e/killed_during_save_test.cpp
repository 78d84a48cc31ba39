// The tool killed while it writes the picture, as a supervisor, a user at
// the terminal or a closed session kills it: the output folder is left as it
// was, with no partly written picture under any name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// A picture of noise, which takes the encoder long enough (a few tenths of a
// second) for the test to find it at work.
const fs::path& NoiseVideo() {
  static const fs::path video =
      test_support::CachedFixture("save-noise-2160p.mkv", [](const fs::path& path) {
        return test_support::RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=1:duration=1", "-vf",
             "noise=alls=100:allf=t", "-frames:v", "1", "-c:v", "libx264", "-qp", "0", "-pix_fmt",
             "yuv444p", path.string()});
      });
  return video;
}

// Tries before the test gives up on catching the tool while it writes.
constexpr int kAttempts = 5;
constexpr auto kPollInterval = std::chrono::microseconds(200);
constexpr auto kRunTimeout = std::chrono::seconds(60);

pid_t StartTool(const std::vector<std::string>& tokens) {
  std::vector<char*> argv;
  for (const std::string& token : tokens) {
    argv.push_back(const_cast<char*>(token.c_str()));
  }
  argv.push_back(nullptr);
  const std::string program = test_support::StillgrabBinary().string();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Whether the process holds a descriptor of a file in `folder`: the picture
// being written, whatever name (or none) it has yet.
bool WritesInto(pid_t pid, const fs::path& folder) {
  const std::string prefix = folder.string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  return false;
}

// Runs the tool, sends `signal_number` once it is writing the picture, and
// reaps it. False when it ended before it could be caught writing.
bool KillWhileSaving(int signal_number, const ScratchDir& folder, int* wait_status) {
  const pid_t pid = StartTool({NoiseVideo().string(), (folder / "picture.jpg").string(), "0"});
  if (pid < 0) {
    return false;
  }
  const auto give_up = std::chrono::steady_clock::now() + kRunTimeout;
  bool caught = false;
  while (std::chrono::steady_clock::now() < give_up) {
    if (waitpid(pid, wait_status, WNOHANG) == pid) {
      return false;
    }
    if (WritesInto(pid, folder.path())) {
      caught = kill(pid, signal_number) == 0;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!caught) {
    kill(pid, SIGKILL);
  }
  waitpid(pid, wait_status, 0);
  return caught;
}

class KilledDuringSave : public testing::TestWithParam<int> {};

TEST_P(KilledDuringSave, LeavesTheFolderAsItWas) {
  const int signal_number = GetParam();
  ASSERT_FALSE(NoiseVideo().empty());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ScratchDir folder;
    int status = 0;
    if (!KillWhileSaving(signal_number, folder, &status)) {
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the tool outlived the signal";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(folder.Entries().empty()) << "left behind: " << folder.Entries().front();
    return;
  }
  FAIL() << "the tool was never caught writing its picture";
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledDuringSave,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
