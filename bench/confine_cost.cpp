// What the confined reader process costs a run by itself: making the child
// with the reader's limits and filter, one exchange with it,
// and ending it. Prints a Markdown table of medians over many rounds, beside
// a bare fork and reap for comparison.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "confine/caller_data.h"
#include "confine/confined_child.h"
#include "confine/privileges.h"
#include "confine/syscall_filter.h"
#include "reader/reader_budget.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::confine::ConfinedChild;

constexpr int kRounds = 200;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
  double median;
  double p90;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

// The reader's whole confinement around an exchange of one byte.
double ConfinedRound() {
  const auto start = Clock::now();
  std::unique_ptr<ConfinedChild> child;
  ConfinedChild::Start(
      platform::media::ReaderLimits(), -1, [](int channel) { (void)!write(channel, "x", 1); },
      &child);
  char answer = 0;
  child->Receive(&answer, 1);
  child.reset();
  return Milliseconds(Clock::now() - start);
}

// A process made and reaped, and nothing else.
double BareForkRound() {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  return Milliseconds(Clock::now() - start);
}

// As BareForkRound, with the child held by a pidfd as the reader is:
// opened, signalled, awaited with poll and reaped through it, as the
// reader's bounded waits do.
double PidfdForkRound() {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(0);
  }
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    return 0;
  }
  pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
  pollfd ended{pidfd, POLLIN, 0};
  poll(&ended, 1, -1);
  siginfo_t info{};
  waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED);
  close(pidfd);
  return Milliseconds(Clock::now() - start);
}

// One step of the confinement alone, timed inside a child.
template <void (*Step)()>
double StepRound() {
  int channel[2];
  if (pipe(channel) != 0) {
    return 0;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const auto start = Clock::now();
    Step();
    const double spent = Milliseconds(Clock::now() - start);
    (void)!write(channel[1], &spent, sizeof spent);
    _exit(0);
  }
  double spent = 0;
  (void)!read(channel[0], &spent, sizeof spent);
  waitpid(pid, nullptr, 0);
  close(channel[0]);
  close(channel[1]);
  return spent;
}

void InstallFilter() {
  platform::confine::InstallSyscallFilter(platform::media::ReaderLimits().filter);
}

void WipeCallerData() {
  platform::confine::WipeCallerData();
}

void DropPrivileges() {
  platform::confine::TaskCount count;
  platform::confine::DropPrivileges(platform::media::kReaderTasks, getppid(), &count);
}

Figures Measure(double (*round)()) {
  std::vector<double> samples;
  round();  // warm-up
  for (int i = 0; i < kRounds; ++i) {
    samples.push_back(round());
  }
  return Summarise(samples);
}

}  // namespace

int main() {
  const Figures confined = Measure(ConfinedRound);
  const Figures fork_only = Measure(BareForkRound);
  const Figures pidfd = Measure(PidfdForkRound);
  const Figures filter = Measure(StepRound<InstallFilter>);
  const Figures wipe = Measure(StepRound<WipeCallerData>);
  const Figures privileges = Measure(StepRound<DropPrivileges>);
  std::printf("| what, over %d rounds | median ms | 90th percentile ms |\n|---|---:|---:|\n",
              kRounds);
  std::printf(
      "| the confined reader: child with limits and filter, "
      "one exchange, ended and reaped | %.3f | %.3f |\n",
      confined.median, confined.p90);
  std::printf("| of which a bare fork and reap | %.3f | %.3f |\n", fork_only.median, fork_only.p90);
  std::printf(
      "| the same held by a pidfd, killed, awaited and reaped through it "
      "| %.3f | %.3f |\n",
      pidfd.median, pidfd.p90);
  std::printf("| of which installing the system-call filter | %.3f | %.3f |\n", filter.median,
              filter.p90);
  std::printf(
      "| of which wiping the caller's arguments and environment "
      "(this program's memory) | %.3f | %.3f |\n",
      wipe.median, wipe.p90);
  std::printf(
      "| of which giving up privileges (identity or user namespace, "
      "capabilities, task limit) | %.3f | %.3f |\n",
      privileges.median, privileges.p90);
  return 0;
}
