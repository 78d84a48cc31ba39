// Loading a finished system-call filter into a process that is about to do
// what it must not be trusted with.
#pragma once

#include <linux/filter.h>

#include <cstddef>

#include "platform/types.h"

namespace platform::confine {

// A seccomp program as the kernel takes it, made once (at build time) by
// whoever defines what the process may do.
struct SyscallFilter {
  const sock_filter* program = nullptr;
  std::size_t length = 0;
  // The one instruction that compares with the process's own id, which is
  // known only once the process runs: filled in as the filter is installed.
  std::size_t self_at = 0;
};

// Installs the filter on the calling process (every thread it makes later
// inherits it), after setting no-new-privileges, which lets an unprivileged
// process install one. S_OK; E_INVALIDARG for a program the kernel could
// never take; E_FAIL when it could not be installed: then nothing is
// confined and the caller must not go on.
HRESULT InstallSyscallFilter(const SyscallFilter& filter);

}  // namespace platform::confine
