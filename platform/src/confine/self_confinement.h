// A child program confines itself before it reads a byte of what it was
// handed: whatever code a file makes it run afterwards can spend no more
// than its budget, holds no privilege, and may call nothing but what its
// filter allows.
#pragma once

#include <sys/resource.h>

#include "confine/syscall_filter.h"

namespace platform::confine {

// What the process may spend and call. The resource limits are lowered to
// these, never raised: a limit the process inherited that is lower already
// stays, and one of 0 leaves the inherited one. The filter is required.
struct ChildLimits {
  rlim_t data_bytes = 0;   // RLIMIT_DATA
  rlim_t cpu_seconds = 0;  // RLIMIT_CPU, after which the process is killed
  rlim_t stack_bytes = 0;  // RLIMIT_STACK, the main thread's stack
  // RLIMIT_AS. Not under AddressSanitizer (nor the data limit), whose shadow
  // is terabytes of reserved address space.
  rlim_t address_space_bytes = 0;
  // RLIMIT_NPROC, where the process's count of tasks is its own
  // (privileges.h); its threads, itself included.
  rlim_t tasks = 0;
  SyscallFilter filter;  // installed last
};

// Confines the calling process, which must be single-threaded and started
// by a ConfinedChild (its parent-death signal armed): no core file, the
// limits above, no privileges (privileges.h), not dumpable, and last the
// filter. Needs nothing of the file system (no /proc). True when every step
// held; false when any failed, and then the caller must end without doing
// its work.
bool ConfineSelf(const ChildLimits& limits);

}  // namespace platform::confine
