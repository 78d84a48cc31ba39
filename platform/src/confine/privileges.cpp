#include "confine/privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "base/unique_fd.h"

namespace platform::confine {

namespace {

using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool ReadCapabilities(CapabilitySets* sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, *sets) == 0;
}

bool HasEffective(const CapabilitySets& sets, int capability) {
  const auto bit = static_cast<unsigned>(capability);
  return (sets[bit / 32].effective & (1U << (bit % 32))) != 0;
}

bool ClearCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  CapabilitySets none{};
  return ::syscall(SYS_capset, &header, none) == 0;
}

bool NoCapabilityLeft() {
  CapabilitySets sets{};
  if (!ReadCapabilities(&sets)) {
    return false;
  }
  return std::all_of(std::begin(sets), std::end(sets), [](const __user_cap_data_struct& set) {
    return set.effective == 0 && set.permitted == 0 && set.inheritable == 0;
  });
}

// Empties the bounding set, as far as the kernel knows capabilities (reading
// one past the last fails).
bool DropBoundingSet() {
  for (int capability = 0;; ++capability) {
    const int held = ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) {
      return errno == EINVAL;
    }
    if (held == 1 && ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
      return false;
    }
  }
}

bool IsRoot() {
  uid_t real = 0;
  uid_t effective = 0;
  uid_t saved = 0;
  return ::getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0;
}

// Whether this process may become the confined identity. The parent, still
// root, must be able to kill it afterwards: that takes CAP_KILL, checked here
// since the child's capabilities are the parent's.
bool MayChangeIdentity(const CapabilitySets& sets) {
  return HasEffective(sets, CAP_SETUID) && HasEffective(sets, CAP_SETGID) &&
         HasEffective(sets, CAP_KILL);
}

bool BecomeConfinedIdentity() {
  const auto id = static_cast<uid_t>(kConfinedIdBase + static_cast<uid_t>(::getpid()));
  return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
         ::setresuid(id, id, id) == 0;
}

// How the process's user namespace maps root: whether that root is the
// machine's (kernel id 0), and whether the namespace is the machine's own,
// mapping every id to itself. The ids outside are those of the parent
// namespace, which for a container's namespace is the machine's.
struct RootMapping {
  bool machine_root = true;
  bool initial = true;
};

RootMapping ReadRootMapping() {
  char text[512] = {};
  const UniqueFd map(::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC));
  if (!map.is_valid()) {
    return {};  // a kernel without user namespaces
  }
  const ssize_t got = ::read(map.get(), text, sizeof text - 1);
  RootMapping mapping{false, false};
  const char* line = text;
  unsigned long inside = 0;
  unsigned long outside = 0;
  unsigned long count = 0;
  int used = 0;
  while (got > 0 && std::sscanf(line, "%lu %lu %lu%n", &inside, &outside, &count, &used) == 3) {
    if (inside == 0 && count > 0 && outside == 0) {
      mapping.machine_root = true;
      mapping.initial = count == 4294967295UL;
    }
    line += used;
  }
  return mapping;
}

bool LowerTaskLimit(rlim_t tasks) {
  rlimit inherited{};
  if (::getrlimit(RLIMIT_NPROC, &inherited) != 0) {
    return false;
  }
  const rlim_t hard = std::min(tasks, inherited.rlim_max);
  const rlimit lowered{std::min(hard, inherited.rlim_cur), hard};
  return ::setrlimit(RLIMIT_NPROC, &lowered) == 0;
}

}  // namespace

bool DropPrivileges(rlim_t tasks, pid_t parent, TaskCount* count) {
  CapabilitySets sets{};
  if (!ReadCapabilities(&sets)) {
    return false;
  }
  // The bounding set only takes effect at exec, which the filter refuses;
  // it is emptied all the same wherever the process may (CAP_SETPCAP), and
  // must be before a change of identity takes that away.
  if (HasEffective(sets, CAP_SETPCAP) && !DropBoundingSet()) {
    return false;
  }
  *count = TaskCount::kShared;
  // The task limit never applies to the machine's root (nor to a process
  // with CAP_SYS_RESOURCE or CAP_SYS_ADMIN): only another identity is
  // bounded. A root without the capabilities for it stays root; the root of
  // a container's user namespace, where the confined identity has no name,
  // enters a namespace of its own as other users do.
  const RootMapping mapping = ReadRootMapping();
  const bool machine_root = IsRoot() && mapping.machine_root;
  if (machine_root && mapping.initial && MayChangeIdentity(sets)) {
    if (!BecomeConfinedIdentity()) {
      return false;
    }
    *count = TaskCount::kOwn;
  } else if (::unshare(CLONE_NEWUSER) == 0) {
    // The new namespace hands the process every capability inside it, over
    // nothing but itself; they go below with the rest, and the bounding set
    // with them. The machine's root stays exempt from the limit in any
    // namespace.
    if (!DropBoundingSet()) {
      return false;
    }
    if (!machine_root) {
      *count = TaskCount::kOwn;
    }
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return false;
  }
  if (!ClearCapabilities() || !NoCapabilityLeft() ||
      ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  if (*count == TaskCount::kOwn && tasks > 0 && !LowerTaskLimit(tasks)) {
    return false;
  }
  // A new identity clears the parent-death signal.
  return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

}  // namespace platform::confine
