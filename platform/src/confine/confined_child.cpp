#include "confine/confined_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>

#include "confine/caller_data.h"
#include "confine/privileges.h"
#include "confine/sanitizers.h"
#include "confine/syscall_filter.h"

namespace platform::confine {

namespace {

// Under AddressSanitizer the sanitizer builds test the confinement without a
// data limit (sanitizers.h).
constexpr bool kSanitized = kAddressSanitized;

// The exit status of a child that could not confine itself.
constexpr int kExitUnconfined = 125;

// Nothing the child does may reach the caller's terminal: a library that
// prints as it crashes writes into nothing. (The sanitizer builds keep
// standard error, where their reports go.)
void SilenceStandardStreams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (stream == STDERR_FILENO && kSanitized) {
      continue;
    }
    if (null < 0) {
      ::close(stream);
    } else if (null != stream) {
      ::dup2(null, stream);
    }
  }
  if (null > STDERR_FILENO) {
    ::close(null);
  }
}

// Closes every descriptor but the standard streams and the two given.
void CloseAllBut(int first, int second) {
  int keep[] = {first, second};
  std::sort(std::begin(keep), std::end(keep));
  unsigned next = STDERR_FILENO + 1;
  for (const int kept : keep) {
    if (kept < 0 || static_cast<unsigned>(kept) < next) {
      continue;
    }
    if (static_cast<unsigned>(kept) > next) {
      ::close_range(next, static_cast<unsigned>(kept) - 1, 0);
    }
    next = static_cast<unsigned>(kept) + 1;
  }
  ::close_range(next, ~0U, 0);
}

// Sets the limit to the lower of the budget and what the process inherited:
// a caller that runs the tool under tighter limits (ulimit, a service
// manager) keeps them, and no limit is ever raised, which would fail.
bool LowerLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit inherited{};
  if (::getrlimit(resource, &inherited) != 0) {
    return false;
  }
  const rlimit limit{std::min(soft, inherited.rlim_cur), std::min(hard, inherited.rlim_max)};
  const rlimit ordered{std::min(limit.rlim_cur, limit.rlim_max), limit.rlim_max};
  return ::setrlimit(resource, &ordered) == 0;
}

bool ApplyLimits(const ChildLimits& limits) {
  bool applied = LowerLimit(RLIMIT_CORE, 0, 0);
  if (limits.cpu_seconds > 0) {
    // Past the soft limit SIGXCPU ends it; past the hard one, SIGKILL.
    applied = applied && LowerLimit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  }
  if (limits.data_bytes > 0 && !kSanitized) {
    applied = applied && LowerLimit(RLIMIT_DATA, limits.data_bytes, limits.data_bytes);
  }
  applied = applied && LowerLimit(RLIMIT_STACK, kReaderStackBytes, kReaderStackBytes);
  if (limits.address_space_bytes > 0 && !kSanitized) {
    applied =
        applied && LowerLimit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
  }
  return applied;
}

// Moves a descriptor above the standard streams, which the child puts
// /dev/null over: a caller that started the tool with one of them closed
// leaves its number free for the next descriptor made. The descriptor, or -1
// (errno says why), the original closed either way.
int AboveStandardStreams(int descriptor) {
  if (descriptor > STDERR_FILENO) {
    return descriptor;
  }
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(descriptor);
  errno = error;
  return moved;
}

[[noreturn]] void RunChild(const ChildLimits& limits, int kept, int channel, const ChildWork& work,
                           pid_t parent) {
  // Ends with the parent, however the parent ends.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(kExitUnconfined);
  }
  std::signal(SIGXCPU, SIG_DFL);
  SilenceStandardStreams();
  CloseAllBut(kept, channel);
  TaskCount tasks = TaskCount::kShared;
  // Not dumpable: no core file, and no other process of the user may attach.
  if (!WipeCallerData() || !ApplyLimits(limits) || !DropPrivileges(limits.tasks, parent, &tasks) ||
      ::prctl(PR_SET_DUMPABLE, 0) != 0 || InstallReaderSyscallFilter() != 0) {
    ::_exit(kExitUnconfined);
  }
  work(channel);
  ::_exit(0);
}

}  // namespace

HRESULT ConfinedChild::Start(const ChildLimits& limits, int kept, const ChildWork& work,
                             std::unique_ptr<ConfinedChild>* child) {
  child->reset();
  if (kept >= 0 && kept <= STDERR_FILENO) {
    return E_INVALIDARG;  // it would be put under /dev/null
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return errno == ENOMEM || errno == ENFILE || errno == EMFILE ? E_OUTOFMEMORY : E_FAIL;
  }
  ends[0] = AboveStandardStreams(ends[0]);
  const int first_error = errno;
  ends[1] = AboveStandardStreams(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    const int error = ends[0] < 0 ? first_error : errno;
    for (const int end : ends) {
      if (end >= 0) {
        ::close(end);
      }
    }
    return error == EMFILE || error == ENFILE ? E_OUTOFMEMORY : E_FAIL;
  }
  const auto deadline = std::chrono::steady_clock::now() + limits.lifetime;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    RunChild(limits, kept, ends[1], work, parent);
  }
  const int fork_error = errno;
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return fork_error == ENOMEM || fork_error == EAGAIN ? E_OUTOFMEMORY : E_FAIL;
  }
  child->reset(new (std::nothrow) ConfinedChild(pid, ends[0], deadline));
  if (*child == nullptr) {
    ConfinedChild orphan(pid, ends[0], deadline);  // still ended and reaped
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

ConfinedChild::~ConfinedChild() {
  Stop();
}

void ConfinedChild::Kill() {
  if (pid_ > 0 && !killed_) {
    ::kill(pid_, SIGKILL);
    killed_ = true;
  }
  if (channel_ >= 0) {
    ::close(channel_);
    channel_ = -1;
  }
  if (ended_ == S_OK) {
    ended_ = E_FAIL;
  }
}

void ConfinedChild::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (channel_ >= 0) {
    ::close(channel_);
    channel_ = -1;
  }
  if (ended_ == S_OK) {
    ended_ = E_FAIL;
  }
}

int ConfinedChild::MillisecondsLeft() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT32_MAX));
}

HRESULT ConfinedChild::Collapse(bool out_of_time) {
  if (pid_ > 0) {
    int status = 0;
    pid_t reaped = 0;
    if (!out_of_time) {
      // It closed its end: it has ended, or is about to.
      while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
      }
    }
    if (reaped != pid_) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    } else if (WIFSIGNALED(status) &&
               (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
      // Its processor time ran out (SIGKILL at the hard limit).
      out_of_time = true;
    }
    pid_ = -1;
  }
  ended_ = out_of_time ? E_ABORT : E_FAIL;
  Stop();
  return ended_;
}

template <class Step>
HRESULT ConfinedChild::Transfer(short events, std::size_t bytes, Step step) {
  if (pid_ <= 0 || killed_) {
    return ended_;
  }
  while (bytes > 0) {
    pollfd ready{channel_, events, 0};
    const int polled = ::poll(&ready, 1, MillisecondsLeft());
    if (polled == 0) {
      return Collapse(true);
    }
    if (polled < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Collapse(false);
    }
    const ssize_t moved = step(bytes);
    if (moved < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return Collapse(false);
    }
    if (moved == 0) {
      return Collapse(false);  // the child closed its end
    }
    bytes -= static_cast<std::size_t>(moved);
  }
  return S_OK;
}

HRESULT ConfinedChild::Send(const void* data, std::size_t bytes) {
  const auto* next = static_cast<const char*>(data);
  return Transfer(POLLOUT, bytes, [this, &next](std::size_t left) {
    const ssize_t sent = ::send(channel_, next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    next += sent > 0 ? sent : 0;
    return sent;
  });
}

HRESULT ConfinedChild::Receive(void* data, std::size_t bytes) {
  auto* next = static_cast<char*>(data);
  return Transfer(POLLIN, bytes, [this, &next](std::size_t left) {
    const ssize_t got = ::recv(channel_, next, left, MSG_DONTWAIT);
    next += got > 0 ? got : 0;
    return got;
  });
}

}  // namespace platform::confine
