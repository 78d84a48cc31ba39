#include "confine/syscall_filter.h"

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "confine/syscall_filter_program.h"

namespace platform::confine {

int InstallReaderSyscallFilter() {
  sock_filter program[std::size(kReaderFilterProgram)];
  std::copy(std::begin(kReaderFilterProgram), std::end(kReaderFilterProgram), program);
  program[kReaderFilterSelfAt].k = static_cast<std::uint32_t>(::getpid());
  const sock_fprog loaded{static_cast<unsigned short>(std::size(program)), program};
  // No new privileges lets an unprivileged process install a filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &loaded) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace platform::confine
