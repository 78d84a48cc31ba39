// A confined child gives up every privilege before it works: whatever code a
// file makes it run, it can do no more than an unknown user, and it can start
// at most a fixed number of threads.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace platform::confine {

// How the calling process, which must be single-threaded, bounds the tasks it
// may start. Run as the machine's root, it becomes an identity of its own
// (user and group kConfinedIdBase plus its process id, no supplementary
// groups), which no other process has: the kernel's per-user task limit then
// counts only its own threads. Otherwise (another user, or the root of a
// container's user namespace, where that identity has no name) it enters a
// user namespace of its own, where the same limit counts only its own
// threads too.
enum class TaskCount {
  kOwn,     // the limit counts only this process's threads
  kShared,  // neither was possible (a root without CAP_SETUID, CAP_SETGID
            // and CAP_KILL, or no user namespaces): the inherited limit,
            // shared with the user's other processes, stays
};

// Lowers RLIMIT_NPROC to `tasks` (threads of the process, itself included;
// 0 leaves it)
// when the count is its own; drops every capability (effective, permitted,
// inheritable, ambient and, where the process may, the bounding set); sets
// no-new-privileges; and arms the parent-death signal again (a change of
// identity clears it), failing when `parent` is no longer the parent. Returns
// false when any step failed: then the caller must not go on.
bool DropPrivileges(rlim_t tasks, pid_t parent, TaskCount* count);

// The first of the confined identities. Above the ranges that systems hand out
// to users, services and containers (0 to 1879048191), and far below where
// identities are read as negative; one per process id, of which there are at
// most 2^22.
inline constexpr uid_t kConfinedIdBase = 0x70000000;

}  // namespace platform::confine
