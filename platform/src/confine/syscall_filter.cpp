#include "confine/syscall_filter.h"

#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform::confine {

namespace {

struct FilterDeleter {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterDeleter>;

// Calls with no argument worth restricting: I/O on descriptors the process
// already holds, memory, waiting, time, and its own signal handling.
constexpr int kAllowedCalls[] = {
    SCMP_SYS(read),          SCMP_SYS(pread64),      SCMP_SYS(readv),
    SCMP_SYS(write),         SCMP_SYS(writev),       SCMP_SYS(lseek),
    SCMP_SYS(sendto),        SCMP_SYS(recvfrom),     SCMP_SYS(close),
    SCMP_SYS(munmap),        SCMP_SYS(mremap),       SCMP_SYS(madvise),
    SCMP_SYS(brk),           SCMP_SYS(futex),        SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),          SCMP_SYS(sched_yield),  SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getpid),        SCMP_SYS(gettid),       SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),  SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),     SCMP_SYS(exit),         SCMP_SYS(exit_group),
};

// Threads share the address space and the filter; anything else clone can
// make is a new process, which is refused.
constexpr scmp_datum_t kThreadFlags = CLONE_VM | CLONE_THREAD;

int AddRules(scmp_filter_ctx filter) {
  for (const int call : kAllowedCalls) {
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0) {
      return -1;
    }
  }
  const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
  const int rules[] = {
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, kThreadFlags, kThreadFlags)),
      // Its arguments are in memory the filter cannot see: the C library
      // falls back to clone, whose flags it can.
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0),
      // abort() signals the calling thread; no other process may be signalled.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)),
      // Memory, but never executable: no code can be brought in.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                       SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)),
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                       SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)),
      // Reading a limit (thread stacks) but never raising one.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                       SCMP_A2(SCMP_CMP_EQ, 0)),
  };
  for (const int rule : rules) {
    if (rule != 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int InstallReaderSyscallFilter() {
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (filter == nullptr) {
    return -1;
  }
  // libseccomp sets no-new-privileges as it loads, which lets an
  // unprivileged process install a filter.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1) != 0 || AddRules(filter.get()) != 0 ||
      seccomp_load(filter.get()) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace platform::confine
