// Build-time tool: has libseccomp make the reader's system-call filter and
// writes it out as a C++ header (syscall_filter_program.h), so that a run only
// loads a finished program instead of building one in every reader, where
// libseccomp's own work and memory cost more than the rest of the
// confinement together.
//
// Usage: make_syscall_filter OUTPUT_HEADER
#include <linux/filter.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FilterDeleter {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterDeleter>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Stands for the reader's own process id, known only once it runs: no real
// process id reaches it (the kernel's largest is 2^22), so the loader can find
// the one comparison to fill in.
constexpr std::uint32_t kSelfPlaceholder = 0x5E1F5E1F;

// Calls with no argument worth restricting: I/O on descriptors the process
// already holds, memory, waiting, time, and its own signal handling.
constexpr int kAllowedCalls[] = {
    SCMP_SYS(read),
    SCMP_SYS(pread64),
    SCMP_SYS(readv),
    SCMP_SYS(write),
    SCMP_SYS(writev),
    SCMP_SYS(lseek),
    SCMP_SYS(sendto),
    SCMP_SYS(recvfrom),
    SCMP_SYS(close),
    SCMP_SYS(munmap),
    SCMP_SYS(brk),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

// Threads share the address space and the filter; anything else clone can
// make is a new process, which is refused.
constexpr scmp_datum_t kThreadFlags = CLONE_VM | CLONE_THREAD;

// Memory the data limit counts: private, and neither a stack that grows by
// itself nor executable. A shared mapping is counted by no limit but the
// address space, and a growing one by none at all.
constexpr scmp_datum_t kMappingKind = MAP_TYPE | MAP_GROWSDOWN;
constexpr scmp_datum_t kPrivateMapping = MAP_PRIVATE;

// The advice the reader's code gives: the C library's heap and thread stacks
// give back pages (DONTNEED), the picture heap asks for huge pages, and the
// sanitizer runtimes give back pages and keep their shadow out of huge pages
// and core files. The rest (DONTFORK, REMOVE, MERGEABLE, HWPOISON, PAGEOUT,
// ...) reach the kernel's page handling in ways nothing here needs.
constexpr scmp_datum_t kAllowedAdvice[] = {
    MADV_DONTNEED,
    MADV_HUGEPAGE,
    MADV_NOHUGEPAGE,
    MADV_DONTDUMP,
};

bool AddRules(scmp_filter_ctx filter) {
  for (const int call : kAllowedCalls) {
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0) {
      return false;
    }
  }
  for (const scmp_datum_t advice : kAllowedAdvice) {
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(madvise), 1,
                         SCMP_A2(SCMP_CMP_EQ, advice)) != 0) {
      return false;
    }
  }
  const int rules[] = {
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, kThreadFlags, kThreadFlags)),
      // Its arguments are in memory the filter cannot see: the C library
      // falls back to clone, whose flags it can.
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0),
      // abort() signals the calling thread; no other process may be signalled.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                       SCMP_A0(SCMP_CMP_EQ, kSelfPlaceholder)),
      // Memory, but never executable: no code can be brought in.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 2,
                       SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                       SCMP_A3(SCMP_CMP_MASKED_EQ, kMappingKind, kPrivateMapping)),
      // mremap keeps a mapping's kind, and the main thread's stack grows
      // down: resized by mremap, it would be counted by no limit but the
      // address space, and the filter cannot tell it by its address. The C
      // library's realloc copies instead when mremap fails.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                       SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)),
      // Reading a limit (thread stacks) but never raising one.
      seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                       SCMP_A2(SCMP_CMP_EQ, 0)),
  };
  for (const int rule : rules) {
    if (rule != 0) {
      return false;
    }
  }
  return true;
}

// The program libseccomp makes for the rules, as the kernel takes it.
bool MakeProgram(std::vector<sock_filter>* program) {
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  FilePtr exported(std::tmpfile());
  if (filter == nullptr || exported == nullptr || !AddRules(filter.get()) ||
      seccomp_export_bpf(filter.get(), fileno(exported.get())) != 0) {
    return false;
  }
  std::rewind(exported.get());
  sock_filter instruction{};
  while (std::fread(&instruction, sizeof instruction, 1, exported.get()) == 1) {
    program->push_back(instruction);
  }
  return !program->empty() && std::ferror(exported.get()) == 0;
}

// The one comparison against the placeholder, which the loader fills in.
bool FindSelfComparison(const std::vector<sock_filter>& program, std::size_t* at) {
  std::size_t found = 0;
  for (std::size_t index = 0; index < program.size(); ++index) {
    if (program[index].k == kSelfPlaceholder) {
      if (program[index].code != (BPF_JMP | BPF_JEQ | BPF_K)) {
        return false;
      }
      *at = index;
      ++found;
    }
  }
  return found == 1;
}

bool WriteHeader(const char* path, const std::vector<sock_filter>& program, std::size_t self_at) {
  FilePtr out(std::fopen(path, "w"));
  if (out == nullptr) {
    return false;
  }
  std::FILE* file = out.get();
  std::fprintf(file,
               "// Made at build time by make_syscall_filter with libseccomp; do not edit.\n"
               "#pragma once\n\n#include <linux/filter.h>\n\n#include <cstddef>\n\n"
               "namespace platform::reader_process {\n\n"
               "inline constexpr sock_filter kReaderFilterProgram[] = {\n");
  for (const sock_filter& instruction : program) {
    std::fprintf(file, "    {0x%04x, %u, %u, 0x%08" PRIx32 "},\n", instruction.code, instruction.jt,
                 instruction.jf, instruction.k);
  }
  std::fprintf(file,
               "};\n\n"
               "// The instruction that compares with the reader's own process id.\n"
               "inline constexpr std::size_t kReaderFilterSelfAt = %zu;\n\n"
               "}  // namespace platform::reader_process\n",
               self_at);
  return std::ferror(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sock_filter> program;
  std::size_t self_at = 0;
  if (argc != 2 || !MakeProgram(&program) || !FindSelfComparison(program, &self_at) ||
      !WriteHeader(argv[1], program, self_at)) {
    std::fprintf(stderr, "make_syscall_filter: could not make the reader's filter\n");
    return 1;
  }
  return 0;
}
