/*
 * Makes single system calls that a confining filter or resource limit may refuse, and hands the
 * kernel's answer back as a plain int. The memory attempts go through Map, Advise or a direct
 * mremap and give 0 or an errno, while the thread attempts count how many threads started before
 * one was refused. Nothing is unmapped or joined, so mappings and threads last until the calling
 * process ends.
 */
#include "reader_attacks.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace reader_attacks {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Call it directly on the mapping call's result, since another call in between could overwrite
// errno.
int ErrnoOfMap(void* mapped) {
  return mapped == MAP_FAILED ? errno : 0;
}

int Map(std::size_t bytes, int protection, int flags, int file = -1) {
  return ErrnoOfMap(mmap(nullptr, bytes, protection, flags, file, 0));
}

// Gives -1 when the page itself can't be mapped, so a failed setup isn't mistaken for an errno
// from madvise.
int Advise(int advice) {
  void* memory = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return -1;
  }
  return madvise(memory, kPage, advice) == 0 ? 0 : errno;
}

// Sleeps until the process ends, through the raw call: a thread clone(2)
// made shares its maker's thread-local storage, errno included.
[[noreturn]] void SleepForever() {
  const timespec second{1, 0};
  for (;;) {
    syscall(SYS_nanosleep, &second, nullptr);
  }
}

}  // namespace

int MapSharedMemory() {
  return Map(std::size_t{2} << 30, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS);
}

int MapGrowingDown() {
  return Map(kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN);
}

int MapExecutableMemory() {
  return Map(kPage, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS);
}

int MapFileShared(int file) {
  return Map(kPage, PROT_READ, MAP_SHARED, file);
}

int RemapToGrow() {
  void* memory = mmap(nullptr, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return -1;
  }
  return ErrnoOfMap(mremap(memory, kMiB, 2 * kMiB, MREMAP_MAYMOVE));
}

int RemapOntoAnother() {
  void* source = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* target = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (source == MAP_FAILED || target == MAP_FAILED) {
    return -1;
  }
  // MREMAP_FIXED is only valid together with MREMAP_MAYMOVE; without it the kernel would answer
  // EINVAL whatever the filter does.
  return ErrnoOfMap(mremap(source, kPage, kPage, MREMAP_MAYMOVE | MREMAP_FIXED, target));
}

int AdviseDontFork() {
  return Advise(MADV_DONTFORK);
}

int AdviseHardwarePoison() {
  return Advise(MADV_HWPOISON);
}

int AdviseMergeable() {
  return Advise(MADV_MERGEABLE);
}

int MapPastTheDataLimit() {
  // 3 << 29 is three times 512 MiB, so 1.5 GiB.
  return Map(std::size_t{3} << 29, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS);
}

int ReserveThreeGibibytes() {
  return Map(std::size_t{3} << 30, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE);
}

int StartThreads(int wanted) {
  pthread_attr_t small;
  pthread_attr_init(&small);
  // At 64 KiB each, a thousand stacks take 62.5 MiB of address space.
  pthread_attr_setstacksize(&small, 64 * 1024);
  int started = 0;
  for (; started < wanted; ++started) {
    pthread_t thread;
    if (pthread_create(
            &thread, &small, [](void*) -> void* { SleepForever(); }, nullptr) != 0) {
      break;
    }
  }
  pthread_attr_destroy(&small);
  return started;
}

int CloneThreads(int wanted) {
  constexpr std::size_t kStackBytes = 16 * 1024;
  auto* stacks =
      static_cast<char*>(mmap(nullptr, kStackBytes * static_cast<std::size_t>(wanted),
                              PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // Here -1 means the stacks could not be mapped; a refused first clone gives 0.
  if (stacks == MAP_FAILED) {
    return -1;
  }
  // The kernel accepts CLONE_THREAD only with CLONE_SIGHAND, and that only with CLONE_VM.
  constexpr int kThreadFlags =
      CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
  int started = 0;
  for (; started < wanted; ++started) {
    // clone takes the high end of a stack that grows down: thread 0 gets offset 16384 and runs
    // down towards 0, thread 1 gets 32768.
    char* top = stacks + kStackBytes * static_cast<std::size_t>(started + 1);
    if (clone([](void*) -> int { SleepForever(); }, top, kThreadFlags, nullptr) < 0) {
      break;
    }
  }
  return started;
}

}  // namespace reader_attacks
