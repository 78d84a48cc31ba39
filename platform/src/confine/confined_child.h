// A child process that does one piece of work a hostile file can steer,
// confined so that whatever the file makes it do, the parent goes on: it
// holds only the descriptors it is given and nothing of the caller's
// (caller_data.h), has no privileges (privileges.h), may call nothing but
// what reading them needs (syscall_filter.h), and has a memory, thread,
// processor and lifetime budget (budget.h). It talks to its parent over one
// stream socket.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "confine/budget.h"
#include "platform/types.h"

namespace platform::confine {

// The limits are lowered to these, never raised: a limit the process
// inherited that is lower already stays.
struct ChildLimits {
  rlim_t data_bytes = 0;                  // RLIMIT_DATA; 0 leaves it as it is
  rlim_t cpu_seconds = 0;                 // RLIMIT_CPU, after which the child is killed
  std::chrono::milliseconds lifetime{0};  // from the start, after which the parent kills it
  // RLIMIT_AS; 0 leaves it as it is. Not under AddressSanitizer, whose
  // shadow is terabytes of reserved address space.
  rlim_t address_space_bytes = kReaderAddressSpaceBytes;
  // RLIMIT_NPROC, where the child's count of tasks is its own
  // (privileges.h); its threads, itself included.
  rlim_t tasks = kReaderTasks;
};

// The child's work. `channel` is its end of the socket; it returns when done
// and the child then ends at once, running no exit handlers.
using ChildWork = std::function<void(int channel)>;

// How long the parent waits at the child's end, whatever the child does.
// A child that closed its socket has this long to end by itself (so that how
// it ended, its processor limit or a crash, can still be told) before it is
// killed; a killed child this long to be gone before the parent stops
// waiting for it. A child is killed at its lifetime at the latest, so every
// wait is over by the lifetime plus these.
inline constexpr std::chrono::milliseconds kChildExitGrace{1000};
inline constexpr std::chrono::milliseconds kChildReapWait{5000};

// Bounds the parent's own work per exchange: every message of n bytes must
// arrive (or leave) in at most kSpareWakeups + ceil(n / kMinBytesPerWakeup)
// wake-ups, else the child is taken for broken and killed. A child that
// sends a picture a byte at a time would otherwise make the parent wake,
// poll and receive once for every byte, at the parent's expense. An honest
// sender never comes near the bound: the kernel cuts a stream socket's
// send() into pieces of at least 2 KiB even at the smallest send buffer it
// allows (32 KiB and more at the usual sizes), and each wake-up takes at
// least one whole piece; so a 100 MB 8K picture arrives in at most some
// 50,000 wake-ups, where the bound allows 100,000. (SO_RCVLOWAT would spare
// the wake-ups instead, but poll(2) on a Unix socket does not heed it.)
inline constexpr std::size_t kMinBytesPerWakeup = 1024;
inline constexpr std::size_t kSpareWakeups = 16;

class ConfinedChild {
 public:
  // Makes the child, which keeps the descriptor `kept` (or none when
  // negative), confines itself and runs `work`. `kept` must not be a
  // standard stream (E_INVALIDARG): the child puts /dev/null over those. The calling process must
  // have no other threads (the child gets a copy of this one only). The
  // parent holds the child by a pidfd, through which alone it is signalled
  // and reaped, so no process that takes over its id is ever touched. Where
  // SIGCHLD was ignored (the kernel would reap children unasked), it is
  // set to its default for the rest of the process: the child stays until
  // it is reaped here. S_OK; E_OUTOFMEMORY or E_FAIL when no child could be
  // made (also when the kernel cannot give a pidfd: no child is left then).
  static HRESULT Start(const ChildLimits& limits, int kept, const ChildWork& work,
                       std::unique_ptr<ConfinedChild>* child);

  // Kills the child if it still runs, and reaps it (Stop).
  ~ConfinedChild();
  ConfinedChild(const ConfinedChild&) = delete;
  ConfinedChild& operator=(const ConfinedChild&) = delete;

  // Sends or receives exactly `bytes`, waiting at most until the child's
  // lifetime runs out. S_OK; otherwise the child is gone (killed now if it
  // was still running, and reaped) and the status says how it ended: E_ABORT
  // when it ran out of time (its lifetime or its processor time), E_FAIL for
  // any other end (it crashed, was killed, stopped talking, or sent or took
  // the bytes in more pieces than kMinBytesPerWakeup allows).
  HRESULT Send(const void* data, std::size_t bytes);
  HRESULT Receive(void* data, std::size_t bytes);

  // Kills the child if it still runs and reaps it, waiting at most
  // kChildReapWait for it to go (a child that takes longer is left to the
  // system, never signalled again). Afterwards every Send and Receive fails.
  void Stop();

  // Kills the child without waiting for it to go: its memory is torn down
  // while the caller goes on, and Stop (or the destructor) reaps it later.
  // The child may still run for the moment the signal takes to land.
  // Afterwards every Send and Receive fails.
  void Kill();

 private:
  ConfinedChild(int pidfd, int channel, std::chrono::steady_clock::time_point deadline)
      : pidfd_(pidfd), channel_(channel), deadline_(deadline) {}

  // Moves `bytes` through the channel, `step` sending or receiving some of
  // those left (as send(2) or recv(2) would), with poll(2) waiting for
  // `events` in between, until the lifetime or the wake-ups run out.
  template <class Step>
  HRESULT Transfer(short events, std::size_t bytes, Step step);

  // Why an exchange failed.
  enum class Breach {
    kOutOfTime,      // the lifetime ran out
    kClosed,         // the child closed its end, or the socket failed
    kBrokeProtocol,  // too many wake-ups for the bytes moved
  };
  // Ends the child after a failed exchange and says how it ended.
  HRESULT Collapse(Breach breach);
  // Waits at most `limit` for the child to end; true when it has.
  bool AwaitEnd(std::chrono::milliseconds limit) const;
  // Reaps the child if it has ended. Its wait status in *status, or -1 when
  // the kernel reaped it unasked and it is gone without one. False while it
  // still runs.
  bool Reap(int* status);
  // Milliseconds left before the deadline, for poll(); 0 when none are.
  std::chrono::milliseconds TimeLeft() const;

  int pidfd_;  // -1 once reaped or given up on
  bool killed_ = false;
  int channel_;
  std::chrono::steady_clock::time_point deadline_;
  HRESULT ended_ = S_OK;  // how the child ended, once it has
};

}  // namespace platform::confine
