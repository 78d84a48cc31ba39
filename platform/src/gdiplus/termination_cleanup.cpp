#include "gdiplus/termination_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace platform::gdiplus {

namespace {

constexpr std::array<int, 6> kTerminationSignals = {SIGHUP,  SIGINT,  SIGQUIT,
                                                    SIGTERM, SIGXCPU, SIGXFSZ};

// The handler may only read what was in place before the signals were let
// through: Arm fills these with every termination signal deferred.
int g_folder = -1;
char g_name[NAME_MAX + 1];
volatile sig_atomic_t g_armed = 0;
std::array<struct sigaction, kTerminationSignals.size()> g_replaced{};
std::array<bool, kTerminationSignals.size()> g_taken{};

extern "C" void RemoveAndEnd(int signal_number) {
  if (g_armed != 0) {
    unlinkat(g_folder, g_name, 0);  // async-signal-safe, as is all of this handler
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Pending until the handler returns, then ends the process by the default
  // action, so the caller sees the signal it sent.
  raise(signal_number);
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kTerminationSignals) {
    sigaddset(&set, signal_number);
  }
  return set;
}

}  // namespace

TerminationDeferred::TerminationDeferred() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TerminationDeferred::~TerminationDeferred() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool TerminationCleanup::Arm(int folder, const std::string& name) {
  if (armed_ || g_armed != 0 || name.size() >= sizeof g_name) {
    return false;
  }
  g_folder = folder;
  std::memcpy(g_name, name.c_str(), name.size() + 1);
  g_armed = 1;
  armed_ = true;
  struct sigaction removing {};
  removing.sa_handler = RemoveAndEnd;
  removing.sa_mask = TerminationSignals();  // one removal at a time
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    struct sigaction current {};
    g_taken[i] = sigaction(kTerminationSignals[i], nullptr, &current) == 0 &&
                 current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0 &&
                 sigaction(kTerminationSignals[i], &removing, &g_replaced[i]) == 0;
  }
  return true;
}

void TerminationCleanup::Disarm() {
  if (!armed_) {
    return;
  }
  const TerminationDeferred deferred;
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    if (g_taken[i]) {
      sigaction(kTerminationSignals[i], &g_replaced[i], nullptr);
      g_taken[i] = false;
    }
  }
  g_armed = 0;
  armed_ = false;
}

}  // namespace platform::gdiplus
