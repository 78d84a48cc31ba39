// A picture written through a FIFO: a reader that goes away part way costs
// the save, never the process, and only the FIFO the save found is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gdiplus/output_target.h"
#include "gdiplus/pipe_output.h"
#include "support/run_as_caller.h"
#include "test_images.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

constexpr mode_t kFifoMode = 0644;
// A picture of noise at this side is many times what a pipe holds (64 KiB),
// so the save is still writing when its reader goes.
constexpr int kLargeSide = 512;
constexpr std::size_t kReaderTakes = 1024;
// Exit codes of the child that saves: the save's status, or these.
constexpr int kChildSetupFailed = 250;
constexpr int kChildSignalLeftPending = 251;

// Runs `work` in a child with SIGPIPE at its default action, as a program
// that never set it aside has it; the child's exit code, or the signal that
// ended it as a negative number.
int RunInChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    _exit(work());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class PipeOutputTest : public StartedLibraryTest {};

TEST_F(PipeOutputTest, AReaderThatGoesAwayPartWayCostsTheSaveNotTheProcess) {
  const ScratchDir scratch;
  const fs::path fifo = scratch / "picture.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), kFifoMode), 0);
  const Dib dib = MakeDib(Noise(kLargeSide, kLargeSide), 24, false);

  const int outcome = RunInChild([&] {
    const BitmapPtr bitmap = CreateBitmap(dib);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!bitmap || reader < 0) {
      return kChildSetupFailed;
    }
    // Takes the first bytes once they come, then leaves.
    std::thread leaves([reader] {
      pollfd watched{reader, POLLIN, 0};
      std::vector<char> some(kReaderTakes);
      while (poll(&watched, 1, -1) < 0 || read(reader, some.data(), some.size()) <= 0) {
      }
      close(reader);
    });
    const CLSID encoder = JpegEncoder();
    const Status status =
        GdipSaveImageToFile(bitmap.get(), WidePath(fifo).c_str(), &encoder, nullptr);
    leaves.join();
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1 ? kChildSignalLeftPending : status;
  });

  ASSERT_NE(outcome, kChildSetupFailed);
  EXPECT_NE(outcome, -SIGPIPE) << "the save ended the process";
  EXPECT_NE(outcome, kChildSignalLeftPending) << "SIGPIPE is left to end the process later";
  EXPECT_EQ(outcome, Win32Error);
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"picture.jpg"});
}

// Between finding the FIFO and writing the picture, another FIFO takes its
// name: the picture goes to the one found, which has no reader, so nowhere.
TEST(WriteThroughPipe, AFifoThatTookTheNameMeanwhileGetsNothing) {
  const ScratchDir scratch;
  const fs::path fifo = scratch / "picture.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), kFifoMode), 0);
  const platform::gdiplus::OutputTarget target = platform::gdiplus::ResolveOutput(fifo);
  ASSERT_EQ(target.kind, platform::OutputPlaceKind::kPipe);
  ASSERT_EQ(unlink(fifo.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), kFifoMode), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  const BYTE bytes[] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(platform::gdiplus::WriteThroughPipe(target, bytes, sizeof bytes), Win32Error);

  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the newcomer got the picture";
  close(reader);
}

}  // namespace
}  // namespace imaging_test
