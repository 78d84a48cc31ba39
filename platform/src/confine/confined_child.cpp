#include "confine/confined_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <thread>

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

// The child is held by a pidfd opened after fork(), and until then only by
// its id; an id stays ours only while the child is unreaped. Where SIGCHLD
// is ignored (or SA_NOCLDWAIT set), as a daemon may pass it on through exec,
// the kernel reaps a child the moment it ends, and a child that ended before
// its pidfd was opened could hand its id to another process, which the pidfd
// would then name. So children are kept until reaped here: the process makes
// no other children and runs no program, so the inherited disposition has no
// other use, and a kept child also tells how it ended (its processor limit
// or a crash). (clone3's CLONE_PIDFD would give the pidfd with the child,
// but bypasses the C library's fork(), which keeps its own state and the
// sanitizers' sound in the child.) False when it could not be done.
bool KeepChildrenUntilReaped() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) {
    return false;
  }
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  if (!ignored && (current.sa_flags & SA_NOCLDWAIT) == 0) {
    return true;
  }
  if (ignored) {
    current.sa_handler = SIG_DFL;
  }
  current.sa_flags &= ~SA_NOCLDWAIT;
  return ::sigaction(SIGCHLD, &current, nullptr) == 0;
}

// Ends a child for which no pidfd could be had. Its id is still its own: it
// is unreaped, and nothing but this process reaps it (KeepChildrenUntilReaped).
// Waits at most kChildReapWait.
void EndUnheldChild(pid_t pid) {
  constexpr std::chrono::milliseconds kPollInterval{1};
  ::kill(pid, SIGKILL);
  const auto give_up = std::chrono::steady_clock::now() + kChildReapWait;
  while (::waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(kPollInterval);
  }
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
  if (!KeepChildrenUntilReaped()) {
    ::close(ends[0]);
    ::close(ends[1]);
    return E_FAIL;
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
  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    // Without a pidfd the child could not be held safely: none is kept.
    const int pidfd_error = errno;
    EndUnheldChild(pid);
    ::close(ends[0]);
    return pidfd_error == EMFILE || pidfd_error == ENFILE || pidfd_error == ENOMEM ? E_OUTOFMEMORY
                                                                                   : E_FAIL;
  }
  child->reset(new (std::nothrow) ConfinedChild(pidfd, ends[0], deadline));
  if (*child == nullptr) {
    ConfinedChild orphan(pidfd, ends[0], deadline);  // still ended and reaped
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

ConfinedChild::~ConfinedChild() {
  Stop();
}

void ConfinedChild::Kill() {
  if (pidfd_ >= 0 && !killed_) {
    ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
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
  Kill();
  if (pidfd_ >= 0) {
    int signal = 0;
    if (!Reap(&signal) && AwaitEnd(kChildReapWait)) {
      Reap(&signal);
    }
    if (pidfd_ >= 0) {
      // Still not gone (stuck in the kernel): left to the system, which
      // reaps it once this process ends. Its id stays taken until then.
      ::close(pidfd_);
      pidfd_ = -1;
    }
  }
}

std::chrono::milliseconds ConfinedChild::TimeLeft() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds{0});
}

namespace {

// poll(2)'s timeout for what is left of a wait.
int PollTimeout(std::chrono::milliseconds left) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT32_MAX));
}

}  // namespace

bool ConfinedChild::AwaitEnd(std::chrono::milliseconds limit) const {
  // The pidfd becomes readable when the child has ended.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd ended{pidfd_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int polled = ::poll(&ended, 1, PollTimeout(std::max(left, std::chrono::milliseconds{0})));
    if (polled > 0) {
      return true;
    }
    if (polled == 0 || errno != EINTR) {
      return false;
    }
  }
}

bool ConfinedChild::Reap(int* signal) {
  *signal = 0;
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0) {
    if (info.si_pid == 0) {
      return false;  // still running
    }
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
      *signal = info.si_status;
    }
  } else if (errno == EINTR) {
    return false;
  }
  // Reaped now, or (ECHILD) by the kernel already, where some code of the
  // process set SIGCHLD to be ignored after the child was made: gone either
  // way, and the pidfd never names another process.
  ::close(pidfd_);
  pidfd_ = -1;
  return true;
}

HRESULT ConfinedChild::Collapse(Breach breach) {
  bool out_of_time = breach == Breach::kOutOfTime;
  if (pidfd_ >= 0 && !killed_) {
    int signal = 0;
    // A child that closed its end has ended, or is about to: given a moment,
    // it tells how.
    const bool ended = breach == Breach::kClosed &&
                       AwaitEnd(std::min(kChildExitGrace, TimeLeft())) && Reap(&signal);
    if (ended && (signal == SIGXCPU || signal == SIGKILL)) {
      // Its processor time ran out (SIGKILL at the hard limit).
      out_of_time = true;
    }
  }
  ended_ = out_of_time ? E_ABORT : E_FAIL;
  Stop();
  return ended_;
}

template <class Step>
HRESULT ConfinedChild::Transfer(short events, std::size_t bytes, Step step) {
  if (pidfd_ < 0 || killed_) {
    return ended_;
  }
  std::size_t wakeups_left =
      kSpareWakeups + bytes / kMinBytesPerWakeup + (bytes % kMinBytesPerWakeup != 0 ? 1 : 0);
  while (bytes > 0) {
    if (wakeups_left == 0) {
      return Collapse(Breach::kBrokeProtocol);
    }
    --wakeups_left;
    pollfd ready{channel_, events, 0};
    const int polled = ::poll(&ready, 1, PollTimeout(TimeLeft()));
    if (polled == 0) {
      return Collapse(Breach::kOutOfTime);
    }
    if (polled < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Collapse(Breach::kClosed);
    }
    const ssize_t moved = step(bytes);
    if (moved < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return Collapse(Breach::kClosed);
    }
    if (moved == 0) {
      return Collapse(Breach::kClosed);  // the child closed its end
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
