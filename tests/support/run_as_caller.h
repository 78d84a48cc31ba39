// Starting the tool the way calling programs do: the program's path is given
// apart from the tokens, and token 0 is whatever the caller puts there.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int exit_status = -1;    // -1 when the process did not exit normally
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed (SIGKILL) when it outlasted RunLimits::timeout
  std::string out;
  std::string err;
  // From wait4, so they fold in every child the program reaped: the largest
  // resident set any of them reached (ru_maxrss, KiB), and their user plus
  // system time.
  long peak_resident_kib = 0;
  std::chrono::microseconds cpu_time{0};
  // What the program spent itself, none of its children included.
  std::chrono::microseconds own_cpu_time{0};
  // From the start to the end of the wait.
  std::chrono::microseconds wall_time{0};
};

// The tokens as exec takes them: a pointer to each, then a null one. The
// pointers are the strings' own, so they hold while the tokens live unchanged.
std::vector<char*> ArgumentVector(const std::vector<std::string>& tokens);

// Runs program with exactly these tokens as its argument vector (tokens[0]
// included) and waits for it.
RunResult RunAsCaller(const std::filesystem::path& program, const std::vector<std::string>& tokens);

// What a run may use, for tests that feed the tool hostile input.
struct RunLimits {
  // How long to wait before the run is taken for a hang and killed; zero
  // waits as long as it takes.
  std::chrono::milliseconds timeout{0};
  // The largest file the tool may write (RLIMIT_FSIZE, set in the child
  // before it starts), to make a disk fail in the middle of a write.
  std::optional<rlim_t> file_size_limit;
  // The largest address space the tool may map (RLIMIT_AS, bytes), to keep
  // a run on a file made to exhaust memory from taking the machine with it.
  std::optional<rlim_t> address_space_limit;
  // Limits a caller may have lowered before starting the tool (ulimit -t,
  // ulimit -d): processor seconds (RLIMIT_CPU) and data bytes (RLIMIT_DATA),
  // soft and hard alike.
  std::optional<rlim_t> cpu_seconds_limit;
  std::optional<rlim_t> data_limit;
  // Standard streams (0, 1, 2) the tool starts with closed, as a daemon or
  // a shell's `>&-` starts it; what it writes there is not captured.
  std::vector<int> closed_streams;
  // SIGCHLD ignored, as a daemon that ignores it passes it on through exec:
  // the kernel then reaps the tool's children as they end.
  bool child_signal_ignored = false;
  // A system-call filter, set before exec (with no_new_privs), that ends
  // with SIGSYS any process of the run that signals a process by its id
  // (kill, tkill, rt_sigqueueinfo; tgkill and rt_tgsigqueueinfo to any
  // process but the tool itself): by then the id may name another process.
  // Signals through a pidfd stay allowed. The tool's children inherit it, so
  // a reader that aborts ends by SIGSYS instead of SIGABRT.
  bool signals_by_id_forbidden = false;
  // Another user to run as (user and group of that number, no supplementary
  // groups), set in the child before it starts; needs root.
  std::optional<uid_t> user;
};

// As above, within the limits.
RunResult RunAsCaller(const std::filesystem::path& program, const std::vector<std::string>& tokens,
                      const RunLimits& limits);

// The tool under test, as built next to the tests.
std::filesystem::path StillgrabBinary();
// Its terminal twin, likewise.
std::filesystem::path ShotBinary();

// The file's bytes, to compare pictures and videos whole; empty for anything
// but a regular file.
std::string ReadFileBytes(const std::filesystem::path& file);

// A fresh, empty folder for one test, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of everything in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
