// A picture written under a temporary name, as on a file system without
// unnamed files: a signal that ends the process removes that file, and one
// the caller chose to ignore changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gdiplus/replacing_file.h"
#include "support/run_as_caller.h"

namespace imaging_test {
namespace {

using platform::gdiplus::ReplacingFile;
using platform::gdiplus::TemporaryNaming;
using test_support::ScratchDir;

constexpr char kBytes[] = "part of a picture";
constexpr int kChildFailed = 250;

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }
};

// In a child: starts writing `target` under a temporary name, says so on
// `ready`, and commits once a byte comes on `go` (or is ended before).
pid_t StartSaving(const std::string& target, int ignored_signal, const Pipe& ready,
                  const Pipe& go) {
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  if (ignored_signal != 0) {
    signal(ignored_signal, SIG_IGN);
  }
  ReplacingFile file(TemporaryNaming::kNamed);
  const std::filesystem::path path(target);
  platform::UniqueFd folder(open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (file.Open(std::move(folder), path.filename()) != Ok ||
      file.Write(reinterpret_cast<const BYTE*>(kBytes), sizeof kBytes) != Ok) {
    _exit(kChildFailed);
  }
  char byte = 0;
  if (write(ready.ends[1], &byte, 1) != 1 || read(go.ends[0], &byte, 1) != 1) {
    _exit(kChildFailed);
  }
  _exit(file.Commit() == Ok ? 0 : kChildFailed);
}

class EndedWhileSaving : public testing::TestWithParam<int> {};

TEST_P(EndedWhileSaving, RemovesTheTemporaryFile) {
  const int signal_number = GetParam();
  const ScratchDir folder;
  const Pipe ready;
  const Pipe go;
  const pid_t pid = StartSaving((folder / "picture.jpg").string(), 0, ready, go);
  ASSERT_GT(pid, 0);
  char byte = 0;
  ASSERT_EQ(read(ready.ends[0], &byte, 1), 1) << "the save did not start";
  const std::vector<std::string> writing = folder.Entries();
  ASSERT_EQ(writing.size(), 1u);
  EXPECT_EQ(writing[0].rfind(".imaging-", 0), 0u) << writing[0];

  ASSERT_EQ(kill(pid, signal_number), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the signal did not end the process";
  EXPECT_EQ(WTERMSIG(status), signal_number) << "ended by another signal than the caller's";
  EXPECT_TRUE(folder.Entries().empty()) << "left behind: " << folder.Entries().front();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedWhileSaving,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGXFSZ),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(NamedTemporary, AnIgnoredSignalLetsTheSaveFinish) {
  const ScratchDir folder;
  const Pipe ready;
  const Pipe go;
  const pid_t pid = StartSaving((folder / "picture.jpg").string(), SIGHUP, ready, go);
  ASSERT_GT(pid, 0);
  char byte = 0;
  ASSERT_EQ(read(ready.ends[0], &byte, 1), 1) << "the save did not start";
  ASSERT_EQ(kill(pid, SIGHUP), 0);  // as when the terminal of a `nohup` run closes
  ASSERT_EQ(write(go.ends[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.jpg"});
}

}  // namespace
}  // namespace imaging_test
