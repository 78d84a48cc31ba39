// A child process that does one piece of work a hostile file can steer,
// confined so that whatever the file makes it do, the parent goes on: it
// holds only the descriptors it is given and nothing of the caller's
// (caller_data.h), has no privileges (privileges.h), may call nothing but
// what its filter allows (syscall_filter.h), and has a memory, thread,
// processor and lifetime budget, all set by whoever starts it. It talks to
// its parent over one stream socket, through which the parent, which trusts
// nothing the child does, owns the deadline.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/unique_fd.h"
#include "confine/socket_loop.h"
#include "confine/syscall_filter.h"
#include "platform/types.h"

namespace platform::confine {

// What the child may spend and call. The resource limits are lowered to
// these, never raised: a limit the process inherited that is lower already
// stays, and one of 0 leaves the inherited one. The filter is required: a
// child that cannot install it ends before its work.
struct ChildLimits {
  rlim_t data_bytes = 0;                  // RLIMIT_DATA
  rlim_t cpu_seconds = 0;                 // RLIMIT_CPU, after which the child is killed
  std::chrono::milliseconds lifetime{0};  // from the start, after which the parent kills it
  rlim_t stack_bytes = 0;                 // RLIMIT_STACK, the main thread's stack
  // RLIMIT_AS. Not under AddressSanitizer (nor the data limit), whose shadow
  // is terabytes of reserved address space.
  rlim_t address_space_bytes = 0;
  // RLIMIT_NPROC, where the child's count of tasks is its own
  // (privileges.h); its threads, itself included.
  rlim_t tasks = 0;
  SyscallFilter filter;  // installed last, just before the work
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

class ConfinedChild {
 public:
  // Makes the child, which keeps the descriptor `kept` (or none when
  // negative), confines itself and runs `work`. `kept` must not be a
  // standard stream (E_INVALIDARG): the child puts /dev/null over those. The
  // calling process must have no other threads (the child gets a copy of
  // this one only). The parent holds the child by a pidfd, through which
  // alone it is signalled and reaped, so no process that takes over its id
  // is ever touched. Where SIGCHLD was ignored (the kernel would reap
  // children unasked), it is set to its default for the rest of the
  // process: the child stays until it is reaped here. S_OK; E_OUTOFMEMORY or
  // E_FAIL when no child could be made (also when the kernel cannot give a
  // pidfd: no child is left then).
  static HRESULT Start(const ChildLimits& limits, int kept, const ChildWork& work,
                       std::unique_ptr<ConfinedChild>* child);

  // Stop(Reaping::kNow).
  ~ConfinedChild();
  ConfinedChild(const ConfinedChild&) = delete;
  ConfinedChild& operator=(const ConfinedChild&) = delete;

  // Sends or receives exactly `bytes`, waiting at most until the child's
  // lifetime runs out, in at most the wake-ups socket_loop.h allows for
  // them. S_OK; otherwise the child is gone (killed now if it was still
  // running, and reaped) and the status says how it ended: E_ABORT when it
  // ran out of time (its lifetime or its processor time), E_FAIL for any
  // other end (it crashed, was killed, stopped talking, or sent or took the
  // bytes in too many pieces).
  HRESULT Send(const void* data, std::size_t bytes);
  HRESULT Receive(void* data, std::size_t bytes);

  enum class Reaping {
    kNow,    // wait for the child to be gone, at most kChildReapWait (a
             // child that takes longer is left to the system, never
             // signalled again)
    kLater,  // return at once: its memory is torn down while the caller
             // goes on, and a later Stop (or the destructor) reaps it
  };
  // Ends the child: kills it if it still runs, closes the socket, and reaps
  // it now or later. Afterwards every Send and Receive fails.
  void Stop(Reaping reaping = Reaping::kNow);

 private:
  ConfinedChild(UniqueFd pidfd, UniqueFd channel, std::chrono::steady_clock::time_point deadline)
      : pidfd_(std::move(pidfd)), channel_(std::move(channel)), deadline_(deadline) {}

  // Ends the child after an exchange that did not finish, and says how it
  // ended.
  HRESULT Collapse(MoveEnd end);
  // Waits at most `limit` for the child to end; true when it has.
  bool AwaitEnd(std::chrono::milliseconds limit) const;
  // Reaps the child if it has ended. Its wait status in *status, or -1 when
  // the kernel reaped it unasked and it is gone without one. False while it
  // still runs.
  bool Reap(int* status);
  // Milliseconds left before the deadline, for poll(); 0 when none are.
  std::chrono::milliseconds TimeLeft() const;

  UniqueFd pidfd_;  // none once reaped or given up on
  bool killed_ = false;
  UniqueFd channel_;
  std::chrono::steady_clock::time_point deadline_;
  HRESULT ended_ = S_OK;  // how the child ended, once it has
};

}  // namespace platform::confine
