#include "confine/syscall_filter.h"

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::confine {

HRESULT InstallSyscallFilter(const SyscallFilter& filter) {
  // The kernel's own bound on a program's length; a copy on the stack, so
  // that installing allocates nothing.
  std::array<sock_filter, BPF_MAXINSNS> program;
  if (filter.program == nullptr || filter.length == 0 || filter.length > program.size() ||
      filter.self_at >= filter.length) {
    return E_INVALIDARG;
  }
  std::copy_n(filter.program, filter.length, program.begin());
  program[filter.self_at].k = static_cast<std::uint32_t>(::getpid());
  const sock_fprog loaded{static_cast<unsigned short>(filter.length), program.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &loaded) != 0) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace platform::confine
