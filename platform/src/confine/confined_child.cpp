#include "confine/confined_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "confine/child_descriptors.h"
#include "confine/sanitizers.h"

namespace platform::confine {

namespace {

// The exit status of a child whose program could not be started.
constexpr int kExitNotStarted = 127;
// The first descriptor above the ones a child is handed: where the child
// parks what it is given while it lays out its descriptors.
constexpr int kFirstFreeDescriptor = kChildChannelDescriptor + 1;
// Signals are numbered from 1 to below this (the real-time ones included).
constexpr int kSignalCount = 65;

// Moves a descriptor above the standard streams: a caller that started the
// tool with one of them closed leaves its number free for the next
// descriptor made, and the layout in the child must not mistake it for a
// standard stream. False (errno says why) when it could not be moved; then
// *descriptor holds none.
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
// no other children, so the inherited disposition has no other use, and a
// kept child also tells how it ended (its processor limit or a crash).
// False when it could not be done.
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

// Everything the child needs between fork and exec, made before the fork:
// there the child may only make system calls (the starter may have other
// threads, whose locks the child's copy of memory holds forever).
struct Launch {
  const char* path = nullptr;
  std::vector<char*> argv;
  char* const* envp = nullptr;
  int file = -1;            // the descriptor handed over, or -1
  int channel = -1;         // the child's end of the socket
  int streams = -1;         // what the standard streams lead to, or -1 (closed)
  bool keep_error = false;  // the sanitizer builds keep standard error
  pid_t starter = 0;
  int descriptor_end = 0;  // one past the highest descriptor this process may hold
};

// One past the highest descriptor number this process can hold: its hard
// limit on open files, which the kernel keeps within fs.nr_open (a million
// by default) and never lets a process raise past it. Only a descriptor
// opened before a lowered hard limit lies beyond it.
int DescriptorEnd() {
  constexpr int kDefaultOpenFileCeiling = 1 << 20;  // fs.nr_open's default
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return kDefaultOpenFileCeiling;
  }
  return static_cast<int>(std::min<rlim_t>(limit.rlim_max, INT_MAX));
}

// Runs in the child between fork and exec; never returns.
[[noreturn]] void ExecChild(const Launch& launch) {
  // Ends with the starter, however the starter ends; exec keeps the signal
  // armed for a program that gains no privileges.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != launch.starter) {
    ::_exit(kExitNotStarted);
  }
  // Dispositions the caller ignored would survive exec: the child's
  // processor limit must end it, whatever the caller ignored.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < kSignalCount; ++signal) {
    ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Parked above the fixed numbers first, so that no dup2 below closes a
  // descriptor another still needs; dup2 then clears close-on-exec.
  const int file = launch.file < 0 ? -1 : ::fcntl(launch.file, F_DUPFD, kFirstFreeDescriptor);
  const int channel = ::fcntl(launch.channel, F_DUPFD, kFirstFreeDescriptor);
  const int streams =
      launch.streams < 0 ? -1 : ::fcntl(launch.streams, F_DUPFD, kFirstFreeDescriptor);
  if (channel < 0 || (launch.file >= 0 && file < 0) || (launch.streams >= 0 && streams < 0)) {
    ::_exit(kExitNotStarted);
  }
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (stream == STDERR_FILENO && launch.keep_error) {
      continue;
    }
    if (streams < 0) {
      ::close(stream);
    } else if (::dup2(streams, stream) < 0) {
      ::_exit(kExitNotStarted);
    }
  }
  if (file < 0) {
    ::close(kChildFileDescriptor);
  } else if (::dup2(file, kChildFileDescriptor) < 0) {
    ::_exit(kExitNotStarted);
  }
  if (::dup2(channel, kChildChannelDescriptor) < 0) {
    ::_exit(kExitNotStarted);
  }
  // Nothing else of the starter's goes across. close_range came with Linux
  // 5.9; before it, each number up to the hard limit is closed in turn (a
  // fifth of a second for a million).
  if (::close_range(kFirstFreeDescriptor, ~0U, 0) != 0) {
    for (int descriptor = kFirstFreeDescriptor; descriptor < launch.descriptor_end; ++descriptor) {
      ::close(descriptor);
    }
  }
  ::execve(launch.path, launch.argv.data(), launch.envp);
  ::_exit(kExitNotStarted);
}

}  // namespace

HRESULT ConfinedChild::Start(const ChildProgram& program, int file,
                             std::chrono::milliseconds lifetime,
                             std::unique_ptr<ConfinedChild>* child) {
  child->reset();
  int made[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, made) != 0) {
    return StatusFromErrno(errno);
  }
  UniqueFd parent_end(made[0]);
  UniqueFd child_end(made[1]);
  // Nothing the child does may reach the caller's terminal: a library that
  // prints as it crashes writes into nothing. Where there is no /dev/null
  // (a bare container), its streams are closed instead.
  UniqueFd streams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!MoveAboveStandardStreams(&parent_end) || !MoveAboveStandardStreams(&child_end) ||
      (streams.is_valid() && !MoveAboveStandardStreams(&streams))) {
    return StatusFromErrno(errno);
  }
  if (!KeepChildrenUntilReaped()) {
    return E_FAIL;
  }
  static char* const kNoEnvironment[] = {nullptr};
  Launch launch;
  launch.path = program.path.c_str();
  launch.envp = kNoEnvironment;
  launch.file = file;
  launch.channel = child_end.get();
  launch.streams = streams.get();
  launch.keep_error = kAddressSanitized;
  launch.starter = ::getpid();
  launch.descriptor_end = DescriptorEnd();
  try {
    launch.argv.reserve(program.arguments.size() + 2);
    launch.argv.push_back(const_cast<char*>(program.path.c_str()));
    for (const std::string& argument : program.arguments) {
      launch.argv.push_back(const_cast<char*>(argument.c_str()));
    }
    launch.argv.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecChild(launch);
  }
  const int fork_error = errno;
  child_end.reset();
  streams.reset();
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
