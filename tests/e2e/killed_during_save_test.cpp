// The tool killed while it writes the picture, as a supervisor, a user at
// the terminal or a closed session kills it: the output folder is left as it
// was, with no partly written picture under any name. A complete picture
// that SIGKILL left under a hidden name is removed by a later save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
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
  std::vector<char*> argv = test_support::ArgumentVector(tokens);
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

// ---------------------------------------------------------------------------
// A SIGKILL in the instant between giving the finished picture a hidden name
// and renaming it over the file it replaces leaves it under that name: the
// kernel has no call that puts an unnamed file in place of a name. Any later
// save into the folder removes such a file once it is older than a run can
// last, and leaves everything else: a younger one (perhaps a run's in
// progress) and what only looks like one.

const fs::path& SmallVideo() {
  static const fs::path video =
      test_support::CachedFixture("save-small.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                        "testsrc2=size=96x64:rate=10:duration=2", "-c:v", "libx264",
                                        "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

// A run lasts at most about 100 s (the reader's 90 s lifetime, its reaping,
// the encoding): a leftover from an hour ago is surely one; a file two
// minutes old may still belong to a run.
constexpr auto kLongAgo = std::chrono::hours(1);
constexpr auto kRecently = std::chrono::minutes(2);
constexpr uid_t kOtherUser = 4321;
constexpr uid_t kCaller = 65534;  // nobody
const char kLeftoverBytes[] = "a complete picture, once";

// Makes a file in `folder` last modified `age` ago.
void MakeFile(const fs::path& file, std::chrono::seconds age) {
  std::ofstream(file, std::ios::binary) << kLeftoverBytes;
  const timespec now{time(nullptr), 0};
  const timespec then{now.tv_sec - static_cast<time_t>(age.count()), 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs stillgrab into folder/picture.jpg, as `user` when one is given (on a
// copy of the video that user may read).
void SaveInto(const ScratchDir& folder, std::optional<uid_t> user = std::nullopt) {
  const ScratchDir videos;
  fs::path video = SmallVideo();
  if (user) {
    fs::permissions(videos.path(), fs::perms::all);
    video = videos / "video.mp4";
    fs::copy_file(SmallVideo(), video);
    fs::permissions(video, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  test_support::RunLimits limits;
  limits.user = user;
  const test_support::RunResult run =
      test_support::RunAsCaller(test_support::StillgrabBinary(),
                                {video.string(), (folder / "picture.jpg").string(), "1"}, limits);
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_TRUE(test_support::ReadJpegFile(folder / "picture.jpg").has_value()) << "no picture";
}

TEST(LeftoverOfAKilledSave, ALaterSaveRemovesItOnceOlderThanARun) {
  ASSERT_FALSE(SmallVideo().empty());
  const ScratchDir folder;
  const std::vector<std::string> kept = {
      ".imaging-fedcba9876543210.tmp",      // recent
      ".imaging-0123456789ABCDEF.tmp",      // not the form: capitals
      ".imaging-0123456789abcde.tmp",       // one digit short
      ".imaging-0123456789abcdef.tmp.jpg",  // more after the form
      "imaging-0123456789abcdef.tmp",       // not hidden
      ".imaging-1111111111111111.tmp",      // a second name below: someone keeps it
      "second-name.jpg",
  };
  const std::string gone = ".imaging-0123456789abcdef.tmp";
  MakeFile(folder / gone, std::chrono::duration_cast<std::chrono::seconds>(kLongAgo));
  MakeFile(folder / kept[0], std::chrono::duration_cast<std::chrono::seconds>(kRecently));
  for (std::size_t i = 1; i + 1 < kept.size(); ++i) {
    MakeFile(folder / kept[i], std::chrono::duration_cast<std::chrono::seconds>(kLongAgo));
  }
  fs::create_hard_link(folder / kept[5], folder / kept[6]);
  // A folder and a link with the form are no pictures.
  fs::create_directory(folder / ".imaging-2222222222222222.tmp");
  fs::create_symlink("picture.jpg", folder / ".imaging-3333333333333333.tmp");
  if (geteuid() == 0) {
    // Root's saves give a picture the owner of the file it replaces: a
    // leftover of one may belong to anyone.
    ASSERT_EQ(chown((folder / gone).c_str(), kOtherUser, kOtherUser), 0);
  }

  SaveInto(folder);

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".imaging-2222222222222222.tmp", ".imaging-3333333333333333.tmp",
                                   "picture.jpg"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Entries(), expected);
}

// A user other than root removes only its own leftovers.
TEST(LeftoverOfAKilledSave, ALaterSaveByAnotherUserKeepsWhatItDoesNotOwn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making another user's files and running as another user take root";
  }
  ASSERT_FALSE(SmallVideo().empty());
  const ScratchDir folder;
  fs::permissions(folder.path(), fs::perms::all);
  const std::string theirs = ".imaging-0123456789abcdef.tmp";
  const std::string own = ".imaging-fedcba9876543210.tmp";
  MakeFile(folder / theirs, std::chrono::duration_cast<std::chrono::seconds>(kLongAgo));
  MakeFile(folder / own, std::chrono::duration_cast<std::chrono::seconds>(kLongAgo));
  ASSERT_EQ(chown((folder / theirs).c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown((folder / own).c_str(), kCaller, kCaller), 0);

  SaveInto(folder, kCaller);

  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{theirs, "picture.jpg"}));
}

}  // namespace
