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

class ConfinedChild {
 public:
  // Makes the child, which keeps the descriptor `kept` (or none when
  // negative), confines itself and runs `work`. `kept` must not be a
  // standard stream (E_INVALIDARG): the child puts /dev/null over those. The calling process must
  // have no other threads (the child gets a copy of this one only). S_OK;
  // E_OUTOFMEMORY or E_FAIL when no child could be made.
  static HRESULT Start(const ChildLimits& limits, int kept, const ChildWork& work,
                       std::unique_ptr<ConfinedChild>* child);

  // Kills the child if it still runs, and reaps it.
  ~ConfinedChild();
  ConfinedChild(const ConfinedChild&) = delete;
  ConfinedChild& operator=(const ConfinedChild&) = delete;

  // Sends or receives exactly `bytes`, waiting at most until the child's
  // lifetime runs out. S_OK; otherwise the child is gone (killed now if it
  // was still running) and the status says how it ended: E_ABORT when it ran
  // out of time (its lifetime or its processor time), E_FAIL for any other
  // end (it crashed, was killed, or stopped talking).
  HRESULT Send(const void* data, std::size_t bytes);
  HRESULT Receive(void* data, std::size_t bytes);

  // Kills the child if it still runs and reaps it. Afterwards every Send and
  // Receive fails.
  void Stop();

  // Kills the child without waiting for it to go: its memory is torn down
  // while the caller goes on, and Stop (or the destructor) reaps it later.
  // The child may still run for the moment the signal takes to land.
  // Afterwards every Send and Receive fails.
  void Kill();

 private:
  ConfinedChild(pid_t pid, int channel, std::chrono::steady_clock::time_point deadline)
      : pid_(pid), channel_(channel), deadline_(deadline) {}

  // Moves `bytes` through the channel, `step` sending or receiving some of
  // those left (as send(2) or recv(2) would), with poll(2) waiting for
  // `events` in between, until the lifetime runs out.
  template <class Step>
  HRESULT Transfer(short events, std::size_t bytes, Step step);

  // Ends the child after a failed exchange and says how it ended.
  HRESULT Collapse(bool out_of_time);
  // Milliseconds left before the deadline, for poll(); 0 when none are.
  int MillisecondsLeft() const;

  pid_t pid_;
  bool killed_ = false;
  int channel_;
  std::chrono::steady_clock::time_point deadline_;
  HRESULT ended_ = S_OK;  // how the child ended, once it has
};

}  // namespace platform::confine
