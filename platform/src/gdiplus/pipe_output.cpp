#include "gdiplus/pipe_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "gdiplus/errno_status.h"

namespace platform::gdiplus {

namespace {

using Clock = std::chrono::steady_clock;

// A write to a pipe whose reader went away raises SIGPIPE, which ends a
// process that has not set it aside. Held back here, the write fails with
// EPIPE instead, and the signal it left pending is taken before it is let
// through again (unless one was pending already, which is not this save's).
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    if (!was_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_signal_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_signal_;
  sigset_t previous_;
  bool was_pending_ = false;
};

bool SameFifo(int fd, const struct stat& expected) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && status.st_dev == expected.st_dev &&
         status.st_ino == expected.st_ino;
}

// Opens the FIFO for writing without waiting: ENXIO when no reader has it
// open. Through /proc when it can, which opens the very FIFO the target
// holds; without /proc, by its name, not following a link, and checked to be
// the same FIFO.
UniqueFd OpenForWriting(const OutputTarget& target) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string held = "/proc/self/fd/" + std::to_string(target.pipe.get());
  UniqueFd fd(open(held.c_str(), kFlags));
  if (!fd.is_valid() && errno == ENOENT && target.folder.is_valid()) {
    fd.reset(openat(target.folder.get(), target.name.c_str(), kFlags | O_NOFOLLOW));
  }
  if (fd.is_valid() && !SameFifo(fd.get(), target.status)) {
    fd.reset();
    errno = EACCES;
  }
  return fd;
}

// Waits until the pipe takes bytes again, or the deadline. False, with
// errno, when the deadline passed or the wait failed.
bool WaitForRoom(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  pollfd watched{fd, POLLOUT, 0};
  // A reader that went away shows as POLLERR; the next write says so.
  const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  return ready >= 0 || errno == EINTR;
}

}  // namespace

Status WriteThroughPipe(const OutputTarget& target, const BYTE* data, std::size_t size) {
  const PipeSignalHeld held;
  const UniqueFd fd = OpenForWriting(target);
  if (!fd.is_valid()) {
    return StatusFromErrno(errno);
  }
  const Clock::time_point deadline = Clock::now() + kPipeWriteDeadline;
  while (size > 0) {
    const ssize_t written = write(fd.get(), data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EAGAIN) {
      if (!WaitForRoom(fd.get(), deadline)) {
        return StatusFromErrno(errno);
      }
      continue;
    }
    return StatusFromErrno(written < 0 ? errno : EIO);
  }
  return Ok;
}

}  // namespace platform::gdiplus
