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
  if (limits.stack_bytes > 0) {
    applied = applied && LowerLimit(RLIMIT_STACK, limits.stack_bytes, limits.stack_bytes);
  }
  if (limits.address_space_bytes > 0 && !kSanitized) {
    applied =
        applied && LowerLimit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
  }
  return applied;
}

// Moves a descriptor above the standard streams, which the child puts
// /dev/null over: a caller that started the tool with one of them closed
// leaves its number free for the next descriptor made. False (errno says
// why) when it could not be moved; then *descriptor holds none.
bool MoveAboveStandardStreams(UniqueFd* descriptor) {
  if (descriptor->get() > STDERR_FILENO) {
    return true;
  }
  UniqueFd moved(::fcntl(descriptor->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  const int error = errno;
  *descriptor = std::move(moved);
  errno = error;
  return descriptor->is_valid();
}

HRESULT StatusFromErrno(int error) {
  return error == ENOMEM || error == ENFILE || error == EMFILE || error == EAGAIN ? E_OUTOFMEMORY
                                                                                  : E_FAIL;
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
      ::prctl(PR_SET_DUMPABLE, 0) != 0 || InstallSyscallFilter(limits.filter) != S_OK) {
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
  int made[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, made) != 0) {
    return StatusFromErrno(errno);
  }
  UniqueFd parent_end(made[0]);
  UniqueFd child_end(made[1]);
  if (!MoveAboveStandardStreams(&parent_end) || !MoveAboveStandardStreams(&child_end)) {
    return StatusFromErrno(errno);
  }
  if (!KeepChildrenUntilReaped()) {
    return E_FAIL;
  }
  const auto deadline = std::chrono::steady_clock::now() + limits.lifetime;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    parent_end.reset();
    RunChild(limits, kept, child_end.get(), work, parent);
  }
  const int fork_error = errno;
  child_end.reset();
  if (pid < 0) {
    return StatusFromErrno(fork_error);
  }
  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.is_valid()) {
    // Without a pidfd the child could not be held safely: none is kept.
    const int pidfd_error = errno;
    EndUnheldChild(pid);
    return StatusFromErrno(pidfd_error);
  }
  child->reset(new (std::nothrow) ConfinedChild(std::move(pidfd), std::move(parent_end), deadline));
  if (*child == nullptr) {
    // Still ended and reaped, by the destructor.
    ConfinedChild orphan(std::move(pidfd), std::move(parent_end), deadline);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

ConfinedChild::~ConfinedChild() {
  Stop(Reaping::kNow);
}

void ConfinedChild::Stop(Reaping reaping) {
  if (pidfd_.is_valid() && !killed_) {
    ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
    killed_ = true;
  }
  channel_.reset();
  if (ended_ == S_OK) {
    ended_ = E_FAIL;
  }
  if (reaping == Reaping::kLater || !pidfd_.is_valid()) {
    return;
  }
  int signal = 0;
  if (!Reap(&signal) && AwaitEnd(kChildReapWait)) {
    Reap(&signal);
  }
  // Still not gone (stuck in the kernel): left to the system, which reaps
  // it once this process ends. Its id stays taken until then.
  pidfd_.reset();
}

std::chrono::milliseconds ConfinedChild::TimeLeft() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds{0});
}

bool ConfinedChild::AwaitEnd(std::chrono::milliseconds limit) const {
  // The pidfd becomes readable when the child has ended.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd ended{pidfd_.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int polled = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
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
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0) {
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
  pidfd_.reset();
  return true;
}

HRESULT ConfinedChild::Collapse(MoveEnd end) {
  bool out_of_time = end == MoveEnd::kOutOfTime;
  if (pidfd_.is_valid() && !killed_) {
    int signal = 0;
    // A child that closed its end has ended, or is about to: given a moment,
    // it tells how.
    const bool ended =
        end == MoveEnd::kClosed && AwaitEnd(std::min(kChildExitGrace, TimeLeft())) && Reap(&signal);
    if (ended && (signal == SIGXCPU || signal == SIGKILL)) {
      // Its processor time ran out (SIGKILL at the hard limit).
      out_of_time = true;
    }
  }
  ended_ = out_of_time ? E_ABORT : E_FAIL;
  Stop(Reaping::kNow);
  return ended_;
}

HRESULT ConfinedChild::Send(const void* data, std::size_t bytes) {
  if (!pidfd_.is_valid() || killed_) {
    return ended_;
  }
  const MoveEnd end = SendAll(channel_.get(), data, bytes, MoveBounds{deadline_});
  return end == MoveEnd::kDone ? S_OK : Collapse(end);
}

HRESULT ConfinedChild::Receive(void* data, std::size_t bytes) {
  if (!pidfd_.is_valid() || killed_) {
    return ended_;
  }
  const MoveEnd end = ReceiveAll(channel_.get(), data, bytes, MoveBounds{deadline_});
  return end == MoveEnd::kDone ? S_OK : Collapse(end);
}

}  // namespace platform::confine
