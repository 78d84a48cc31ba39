// A child program that does one piece of work a hostile file can steer,
// started clean and held so that whatever the file makes it do, the starter
// goes on. The child is a program of its own, started by fork and exec with
// an empty environment, nothing of the caller's on its command line, its
// standard streams leading nowhere and only two descriptors besides
// (child_descriptors.h): the file it reads and its end of a stream socket.
// It confines itself before it reads a byte (self_confinement.h). The
// starter, which trusts nothing the child does, owns the deadline: every
// exchange over the socket, and every wait for the child's end, is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "confine/socket_loop.h"
#include "platform/types.h"

namespace platform::confine {

// The program to start: its absolute path, and what follows its name on
// its command line (nothing, for the programs the tools ship).
struct ChildProgram {
  std::string path;
  std::vector<std::string> arguments;
};

// How long the starter waits at the child's end, whatever the child does.
// A child that closed its socket has this long to end by itself (so that how
// it ended, its processor limit or a crash, can still be told) before it is
// killed; a killed child this long to be gone before the starter stops
// waiting for it. A child is killed at its lifetime at the latest, so every
// wait is over by the lifetime plus these.
inline constexpr std::chrono::milliseconds kChildExitGrace{1000};
inline constexpr std::chrono::milliseconds kChildReapWait{5000};

class ConfinedChild {
 public:
  // Starts `program`, handing it the descriptor `file` (or none when
  // negative) as kChildFileDescriptor and its end of a new socket as
  // kChildChannelDescriptor, with the parent-death signal armed, every
  // signal at its default and unblocked, and an empty environment. The
  // child is killed once `lifetime` has passed since the start. The calling
  // process may have threads: between fork and exec the child makes only
  // system calls. The starter holds the child by a pidfd, through which
  // alone it is signalled and reaped, so no process that takes over its id
  // is ever touched. Where SIGCHLD was ignored (the kernel would reap
  // children unasked), it is set to its default for the rest of the
  // process: the child stays until it is reaped here. S_OK (a program that
  // cannot be run ends at once, which the first exchange tells);
  // E_OUTOFMEMORY or E_FAIL when no child could be made (also when the
  // kernel cannot give a pidfd: no child is left then).
  static HRESULT Start(const ChildProgram& program, int file, std::chrono::milliseconds lifetime,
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
  // Reaps the child if it has ended. The signal that ended it in *signal (0
  // when none did, or when the kernel reaped it unasked). False while it
  // still runs.
  bool Reap(int* signal);
  // Milliseconds left before the deadline, for poll(); 0 when none are.
  std::chrono::milliseconds TimeLeft() const;

  UniqueFd pidfd_;  // none once reaped or given up on
  bool killed_ = false;
  UniqueFd channel_;
  std::chrono::steady_clock::time_point deadline_;
  HRESULT ended_ = S_OK;  // how the child ended, once it has
};

}  // namespace platform::confine
