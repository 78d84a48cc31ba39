#include "confine/self_confinement.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>

#include "confine/privileges.h"
#include "confine/sanitizers.h"

namespace platform::confine {

namespace {

// Under AddressSanitizer the sanitizer builds test the confinement without a
// data limit (sanitizers.h).
constexpr bool kSanitized = kAddressSanitized;

// Sets the limit to the lower of the budget and what the process inherited:
// a caller that runs the tool under tighter limits (ulimit, a service
// manager) keeps them, and no limit is ever raised, which would fail.
bool LowerLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit inherited{};
  if (::getrlimit(resource, &inherited) != 0) {
    return false;
  }
  const rlimit limit{std::min(soft, inherited.rlim_cur), std::min(hard, inherited.rlim_max)};
  const rlimit ordered{std::min(limit.rlim_cur, limit.rlim_max), limit.rlim_max};
  return ::setrlimit(resource, &ordered) == 0;
}

bool ApplyLimits(const ChildLimits& limits) {
  bool applied = LowerLimit(RLIMIT_CORE, 0, 0);
  if (limits.cpu_seconds > 0) {
    // Past the soft limit SIGXCPU ends it; past the hard one, SIGKILL.
    applied = applied && LowerLimit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  }
  if (limits.data_bytes > 0 && !kSanitized) {
    applied = applied && LowerLimit(RLIMIT_DATA, limits.data_bytes, limits.data_bytes);
  }
  if (limits.stack_bytes > 0) {
    applied = applied && LowerLimit(RLIMIT_STACK, limits.stack_bytes, limits.stack_bytes);
  }
  if (limits.address_space_bytes > 0 && !kSanitized) {
    applied =
        applied && LowerLimit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
  }
  return applied;
}

}  // namespace

bool ConfineSelf(const ChildLimits& limits) {
  // The starter armed the parent-death signal before exec and checked that
  // it was still the parent then: the parent now is the starter, or this
  // process is already being killed.
  const pid_t starter = ::getppid();
  TaskCount tasks = TaskCount::kShared;
  // Not dumpable: no core file, and no other process of the user may attach.
  return ApplyLimits(limits) && DropPrivileges(limits.tasks, starter, &tasks) &&
         ::prctl(PR_SET_DUMPABLE, 0) == 0 && InstallSyscallFilter(limits.filter) == S_OK;
}

}  // namespace platform::confine
