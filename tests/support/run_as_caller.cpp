/*
 * Runs a program with a given argument vector, waits for it and reports its output, status and use
 * of time and memory. RunAsCaller builds the arguments, picks Start or, when something must be set
 * in the child first, StartLimited, then lets WaitFor see the child to its end. The child's output
 * goes to files in a ScratchDir, not pipes, so it cannot block on a full pipe while the parent
 * only waits. WaitFor looks at the ended child before it reaps it, since the child's own processor
 * time can be read only until then.
 */
#include "support/run_as_caller.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// Exit code of a child that could not set itself up or start the program.
constexpr int kChildCannotStart = 127;
constexpr std::chrono::milliseconds kPollInterval{5};

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts program with its standard input from /dev/null and its output and
// error into the two files; the child's id, or -1.
pid_t Start(const std::filesystem::path& program, char* const* argv, const std::string& out_path,
            const std::string& err_path) {
  // The actions run in the child in the order added, before the program starts; the parent
  // destroys its list whether or not the spawn worked.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

#if defined(__x86_64__)
// System-call numbers differ between architectures, so the filter below checks this before it
// compares any.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// RunLimits::signals_by_id_forbidden's filter, for the process `self` that
// is about to become the tool. Only system calls, so it may run between fork
// and exec. False when it could not be set.
bool ForbidSignalsById(pid_t self) {
  constexpr std::uint32_t kEnd = SECCOMP_RET_KILL_PROCESS;
  constexpr std::uint32_t kGo = SECCOMP_RET_ALLOW;
  // exec keeps the process id, so the id taken here is still the tool's own once it runs.
  const auto own = static_cast<std::uint32_t>(self);
  // The two jump numbers count the instructions skipped when the comparison holds and when it does
  // not. From SYS_kill, at index 4, a skip of 5 lands on index 10, which ends the process; from
  // SYS_tgkill, at index 7, a skip of 3 lands on index 11, where the target's id is loaded. An
  // instruction added or removed in between shifts these counts.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kEnd),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tkill, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigqueueinfo, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_tgsigqueueinfo, 2, 0),
      BPF_STMT(BPF_RET | BPF_K, kGo),
      BPF_STMT(BPF_RET | BPF_K, kEnd),
      // The thread group signalled: the tool's own only.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, own, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kGo),
      BPF_STMT(BPF_RET | BPF_K, kEnd),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  // Without privileges the kernel accepts a filter only after no_new_privs is set, so that call
  // goes first.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// As Start, with resource limits, which posix_spawn cannot set: the child
// sets them between fork and exec, using only calls that are safe there.
pid_t StartLimited(const std::filesystem::path& program, char* const* argv,
                   const std::string& out_path, const std::string& err_path,
                   const RunLimits& limits) {
  // Unpacked before the fork, so the child reads plain values; the 0 from value_or goes unused
  // when its flag is false.
  const bool limit_file_size = limits.file_size_limit.has_value();
  const rlimit file_size{limits.file_size_limit.value_or(0), limits.file_size_limit.value_or(0)};
  const bool limit_address_space = limits.address_space_limit.has_value();
  const rlimit address_space{limits.address_space_limit.value_or(0),
                             limits.address_space_limit.value_or(0)};
  const bool limit_cpu = limits.cpu_seconds_limit.has_value();
  const rlimit cpu{limits.cpu_seconds_limit.value_or(0), limits.cpu_seconds_limit.value_or(0)};
  const bool limit_data = limits.data_limit.has_value();
  const rlimit data{limits.data_limit.value_or(0), limits.data_limit.value_or(0)};
  const bool switch_user = limits.user.has_value();
  const uid_t user = limits.user.value_or(0);
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The files are opened before the user changes, while the caller's rights still reach the
  // scratch folder. Groups and group id go before setuid, which gives up the root rights that
  // setting them needs. The first step to fail ends the chain.
  if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0 ||
      (limit_file_size && setrlimit(RLIMIT_FSIZE, &file_size) != 0) ||
      (limit_address_space && setrlimit(RLIMIT_AS, &address_space) != 0) ||
      (limit_cpu && setrlimit(RLIMIT_CPU, &cpu) != 0) ||
      (limit_data && setrlimit(RLIMIT_DATA, &data) != 0) ||
      (limits.child_signal_ignored && signal(SIGCHLD, SIG_IGN) == SIG_ERR) ||
      (limits.signals_by_id_forbidden && !ForbidSignalsById(getpid())) ||
      (switch_user && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))) {
    // _exit skips the exit handlers and buffered output copied from the test process. The caller
    // sees status 127 in its result rather than an exception.
    _exit(kChildCannotStart);
  }
  for (const int opened : {in, out, err}) {
    // If the test itself ran with a standard stream closed, open may have returned 0, 1 or 2, and
    // closing that would undo the dup2.
    if (opened > STDERR_FILENO) {
      close(opened);
    }
  }
  for (const int stream : limits.closed_streams) {
    close(stream);
  }
  execve(program.c_str(), argv, environ);
  _exit(kChildCannotStart);
}

// The processor time the ended, unreaped child spent itself, its own
// children not included: from its /proc entry, which stays until it is
// reaped. Zero where that cannot be read.
std::chrono::microseconds OwnCpuTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may
  // hold anything: utime and stime are the 12th and 13th of them.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) {
    return std::chrono::microseconds{0};
  }
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int index = 1; index <= 13 && fields >> field; ++index) {
    if (index == 12) {
      user = std::stoull(field);
    } else if (index == 13) {
      system = std::stoull(field);
    }
  }
  // With 100 ticks a second, 3 ticks of user and 2 of system time make 5 * 1000000 / 100 = 50000
  // microseconds.
  const long ticks = sysconf(_SC_CLK_TCK);
  return std::chrono::microseconds((user + system) * 1000000ULL /
                                   static_cast<unsigned long long>(ticks));
}

// Waits for the child and returns its wait status, in *usage what it and
// its reaped children used, and in *own what it used itself. With a
// timeout, a child still running after it is killed, and *timed_out set.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout, bool* timed_out, rusage* usage,
            std::chrono::microseconds* own) {
  siginfo_t info{};
  if (timeout.count() > 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      info.si_pid = 0;
      // WNOHANG makes waitid return 0 even when the child still runs; only si_pid, cleared above,
      // tells the two apart. WNOWAIT leaves the ended child unreaped for OwnCpuTime.
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
          info.si_pid == pid) {
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *timed_out = true;
        // The child is not reaped yet, so its id cannot have passed to another process.
        kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  // Blocks until the child has ended, which covers a run without a timeout and one just killed;
  // after an end already seen it returns at once.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  *own = OwnCpuTime(pid);
  int status = 0;
  // This reaps the child and with it the /proc entry, so it comes after OwnCpuTime.
  while (wait4(pid, &status, 0, usage) < 0) {
  }
  return status;
}

std::chrono::microseconds Microseconds(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

}  // namespace

std::vector<char*> ArgumentVector(const std::vector<std::string>& tokens) {
  std::vector<char*> argv;
  argv.reserve(tokens.size() + 1);
  for (const std::string& token : tokens) {
    // exec's prototype predates const; it writes none of them.
    argv.push_back(const_cast<char*>(token.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

RunResult RunAsCaller(const std::filesystem::path& program,
                      const std::vector<std::string>& tokens) {
  return RunAsCaller(program, tokens, RunLimits{});
}

RunResult RunAsCaller(const std::filesystem::path& program, const std::vector<std::string>& tokens,
                      const RunLimits& limits) {
  ScratchDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  std::vector<char*> argv = ArgumentVector(tokens);

  // The timeout is left out because WaitFor enforces it from the parent. A new limit set in the
  // child must be named here as well, or a run with that limit alone goes through Start and
  // ignores it.
  const bool limited = limits.file_size_limit || limits.address_space_limit ||
                       limits.cpu_seconds_limit || limits.data_limit ||
                       !limits.closed_streams.empty() || limits.child_signal_ignored ||
                       limits.signals_by_id_forbidden || limits.user;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = limited ? StartLimited(program, argv.data(), out_path, err_path, limits)
                            : Start(program, argv.data(), out_path, err_path);
  if (pid < 0) {
    throw std::runtime_error("cannot start " + program.string());
  }
  RunResult result;
  rusage usage{};
  const int status = WaitFor(pid, limits.timeout, &result.timed_out, &usage, &result.own_cpu_time);
  result.wall_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  result.peak_resident_kib = usage.ru_maxrss;
  result.cpu_time = Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
  // One of the two fields is set and the other keeps its default: a run ended by SIGKILL at its
  // timeout has that signal and exit_status -1.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Read before the return, when capture removes the files. The file of a stream in closed_streams
  // exists but stays empty.
  result.out = ReadWhole(out_path);
  result.err = ReadWhole(err_path);
  return result;
}

std::filesystem::path StillgrabBinary() {
  if (const char* path = std::getenv("STILLGRAB_BINARY")) {
    return path;
  }
  return STILLGRAB_BINARY_DEFAULT;
}

std::filesystem::path ShotBinary() {
  if (const char* path = std::getenv("STILLGRAB_SHOT_BINARY")) {
    return path;
  }
  return STILLGRAB_SHOT_BINARY_DEFAULT;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  if (!std::filesystem::is_regular_file(file)) {
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stillgrab-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so pattern is copied to path_ only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken write permission from the folder, which removing its entries needs. The
  // error codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
