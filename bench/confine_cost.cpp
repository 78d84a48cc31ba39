// What the confined reader process costs a run by itself: starting a child
// program that confines itself with the reader's limits and filter, one
// exchange with it, and ending it; then the real reader, started up to its
// answer to the open. Prints a Markdown table of medians over many rounds,
// beside a bare fork and reap for comparison and each step of the
// confinement alone.
//   confine_cost [VIDEO]
// The reader's rows read VIDEO, or a small video made with ffmpeg for the
// run.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "broker/reader_program.h"
#include "confine/confined_child.h"
#include "confine/privileges.h"
#include "confine/self_confinement.h"
#include "confine/syscall_filter.h"
#include "reader_process/reader_budget.h"
#include "wire/link.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using platform::confine::ChildProgram;
using platform::confine::ConfinedChild;

constexpr int kRounds = 200;
// How long a round's child may live: far beyond any honest round.
constexpr std::chrono::milliseconds kRoundLifetime{10000};

// A round's time in milliseconds, or a negative figure when the round failed.
using Round = double (*)();
constexpr double kFailed = -1;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
  double median = 0;
  double p90 = 0;
  bool failed = false;  // some round did not do what it measures
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], false};
}

// Starts `program` with `arguments` and the descriptor `file` (none when
// negative) as the tool starts its reader.
bool Start(const char* program, std::vector<std::string> arguments, int file,
           std::unique_ptr<ConfinedChild>* child) {
  return ConfinedChild::Start(ChildProgram{program, std::move(arguments)}, file, kRoundLifetime,
                              child) == S_OK;
}

// The least confined child: started, confined with the reader's limits and
// filter, one byte's answer, ended and reaped.
double EchoRound(std::vector<std::string> arguments) {
  const auto start = Clock::now();
  std::unique_ptr<ConfinedChild> child;
  char answer = 0;
  if (!Start(CONFINED_ECHO_PROGRAM, std::move(arguments), -1, &child) ||
      child->Receive(&answer, 1) != S_OK) {
    return kFailed;
  }
  child.reset();
  return Milliseconds(Clock::now() - start);
}

double ConfinedEchoRound() {
  return EchoRound({});
}

// The same program, confining nothing: what starting a program costs.
double UnconfinedEchoRound() {
  return EchoRound({"unconfined"});
}

// The video the reader's rows read.
int g_video = -1;

// The real reader on the video, up to its answer to the open (the open's
// status and each stream's record), then ended and reaped, as a run that
// found no picture ends it.
double ReaderRound() {
  const auto start = Clock::now();
  std::unique_ptr<ConfinedChild> reader;
  if (!Start(READER_PROGRAM, {}, g_video, &reader)) {
    return kFailed;
  }
  // As stillgrab asks: no length measured.
  platform::wire::Opened opened;
  if (platform::wire::Send(*reader, platform::wire::Open{.measure_lengths = false}) != S_OK ||
      platform::wire::Receive(*reader, &opened) != S_OK || opened.status != S_OK ||
      opened.streams == 0) {
    return kFailed;
  }
  for (std::uint32_t index = 0; index < opened.streams; ++index) {
    platform::wire::Stream stream;
    if (platform::wire::Receive(*reader, &stream) != S_OK) {
      return kFailed;
    }
  }
  reader.reset();
  return Milliseconds(Clock::now() - start);
}

// A process made and reaped, and nothing else.
double BareForkRound() {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  if (pid < 0 || waitpid(pid, nullptr, 0) != pid) {
    return kFailed;
  }
  return Milliseconds(Clock::now() - start);
}

// As BareForkRound, with the child held by a pidfd as the reader is:
// opened, signalled, awaited with poll and reaped through it, as the
// starter's bounded waits do.
double PidfdForkRound() {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  if (pid < 0) {
    return kFailed;
  }
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    waitpid(pid, nullptr, 0);
    return kFailed;
  }
  pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
  pollfd ended{pidfd, POLLIN, 0};
  poll(&ended, 1, -1);
  siginfo_t info{};
  waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED);
  close(pidfd);
  return Milliseconds(Clock::now() - start);
}

// One step of the confinement alone, timed inside a forked child, which is
// single-threaded as the steps need. The step says whether it held.
template <bool (*Step)()>
double StepRound() {
  int channel[2];
  if (pipe(channel) != 0) {
    return kFailed;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const auto start = Clock::now();
    const bool held = Step();
    const double spent = held ? Milliseconds(Clock::now() - start) : kFailed;
    (void)!write(channel[1], &spent, sizeof spent);
    _exit(0);
  }
  double spent = kFailed;
  if (pid > 0) {
    if (read(channel[0], &spent, sizeof spent) != sizeof spent) {
      spent = kFailed;
    }
    waitpid(pid, nullptr, 0);
  }
  close(channel[0]);
  close(channel[1]);
  return spent;
}

// The whole of it: what the child program does before its work.
bool ConfineSelf() {
  return platform::confine::ConfineSelf(platform::reader_process::ReaderLimits());
}

// The resource limits as ConfineSelf lowers them to the reader's, each to
// the lower of the reader's and what the process has.
bool LowerLimits() {
  const platform::confine::ChildLimits limits = platform::reader_process::ReaderLimits();
  const struct {
    int resource;
    rlim_t soft;
    rlim_t hard;
  } lowered[] = {
      {RLIMIT_CORE, 0, 0},
      {RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1},
      {RLIMIT_DATA, limits.data_bytes, limits.data_bytes},
      {RLIMIT_STACK, limits.stack_bytes, limits.stack_bytes},
      {RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes},
  };
  for (const auto& limit : lowered) {
    rlimit now{};
    if (getrlimit(limit.resource, &now) != 0) {
      return false;
    }
    const rlim_t hard = std::min(limit.hard, now.rlim_max);
    const rlimit to{std::min({limit.soft, now.rlim_cur, hard}), hard};
    if (setrlimit(limit.resource, &to) != 0) {
      return false;
    }
  }
  return true;
}

bool DropPrivileges() {
  platform::confine::TaskCount count;
  return platform::confine::DropPrivileges(platform::reader_process::kReaderTasks, getppid(),
                                           &count);
}

bool InstallFilter() {
  return platform::confine::InstallSyscallFilter(platform::reader_process::ReaderLimits().filter) ==
         S_OK;
}

Figures Measure(Round round) {
  std::vector<double> samples;
  round();  // warm-up
  bool failed = false;
  for (int i = 0; i < kRounds; ++i) {
    const double spent = round();
    failed = failed || spent < 0;
    samples.push_back(spent);
  }
  Figures figures = Summarise(samples);
  figures.failed = failed;
  return figures;
}

// A small video made with ffmpeg in `folder`; empty when it could not be
// made.
std::string MakeVideo(const std::filesystem::path& folder) {
  const std::string video = (folder / "small.mp4").string();
  const std::vector<std::string> words{"ffmpeg",  "-nostdin", "-loglevel",
                                       "error",   "-y",       "-f",
                                       "lavfi",   "-i",       "testsrc=size=640x360:rate=25",
                                       "-t",      "2",        "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p",
                                       video};
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  return video;
}

struct Row {
  const char* what;
  Figures figures;
};

}  // namespace

int main(int argc, char** argv) {
  std::string folder_template = (std::filesystem::temp_directory_path() / "confine_cost-XXXXXX");
  std::filesystem::path folder;
  std::string video;
  if (argc > 1) {
    video = argv[1];
  } else if (mkdtemp(folder_template.data()) != nullptr) {
    folder = folder_template;
    video = MakeVideo(folder);
  }
  const platform::UniqueFd opened(video.empty() ? -1 : open(video.c_str(), O_RDONLY | O_CLOEXEC));
  g_video = opened.get();
  if (g_video < 0) {
    std::fprintf(stderr, "confine_cost: no video to read (give one, or install ffmpeg)\n");
    return 1;
  }
  const Row rows[] = {
      {"the start: a program that confines itself with the reader's limits and filter, "
       "one byte's answer, ended and reaped",
       Measure(ConfinedEchoRound)},
      {"of which the same program confining nothing", Measure(UnconfinedEchoRound)},
      {"of which a bare fork and reap", Measure(BareForkRound)},
      {"the same held by a pidfd, killed, awaited and reaped through it", Measure(PidfdForkRound)},
      {"of which confining itself, the steps below together", Measure(StepRound<ConfineSelf>)},
      {"of which lowering the resource limits", Measure(StepRound<LowerLimits>)},
      {"of which giving up privileges (identity or user namespace, capabilities, task limit)",
       Measure(StepRound<DropPrivileges>)},
      {"of which installing the system-call filter", Measure(StepRound<InstallFilter>)},
      {"the reader program, stillgrab-reader, on a small video: started, its answer to the "
       "open, ended and reaped",
       Measure(ReaderRound)},
  };
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  bool failed = false;
  for (const Row& row : rows) {
    if (row.figures.failed) {
      std::fprintf(stderr, "confine_cost: a round failed: %s\n", row.what);
      failed = true;
    }
  }
  if (failed) {
    return 1;
  }
  std::printf("| what, over %d rounds | median ms | 90th percentile ms |\n|---|---:|---:|\n",
              kRounds);
  for (const Row& row : rows) {
    std::printf("| %s | %.3f | %.3f |\n", row.what, row.figures.median, row.figures.p90);
  }
  return 0;
}
