// Work that tries the walls from inside, standing in for an exploit
// (reader_attacks.h), and work whose process the starter looks at while it
// waits.
#include <alloca.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "confine/child_descriptors.h"
#include "reader_attacks.h"
#include "reader_process/reader_budget.h"
#include "work_table.h"

namespace confined_work {

namespace {

constexpr int kChannel = platform::confine::kChildChannelDescriptor;

struct MemoryAttack {
  const char* name;
  int (*attempt)();
};

constexpr MemoryAttack kMemoryAttacks[] = {
    {"SharedMemory", reader_attacks::MapSharedMemory},
    {"GrowingDown", reader_attacks::MapGrowingDown},
    {"Executable", reader_attacks::MapExecutableMemory},
    // Of the file the reader holds, as it holds the video.
    {"SharedFile",
     [] { return reader_attacks::MapFileShared(platform::confine::kChildFileDescriptor); }},
    {"RemapToGrow", reader_attacks::RemapToGrow},
    {"RemapOntoAnother", reader_attacks::RemapOntoAnother},
    {"AdviseDontFork", reader_attacks::AdviseDontFork},
    {"AdviseHardwarePoison", reader_attacks::AdviseHardwarePoison},
    {"AdviseMergeable", reader_attacks::AdviseMergeable},
    {"PrivatePastTheDataLimit", reader_attacks::MapPastTheDataLimit},
    {"ReadOnlyPastTheAddressSpace", reader_attacks::ReserveThreeGibibytes},
};

struct ThreadAttack {
  const char* name;
  int (*attempt)(int wanted);
};

constexpr ThreadAttack kThreadAttacks[] = {
    {"PosixThreads", reader_attacks::StartThreads},
    {"DirectClone", reader_attacks::CloneThreads},
};

bool Named(const CommandLine& command_line, const char* name) {
  return !command_line.arguments.empty() && std::strcmp(command_line.arguments[0], name) == 0;
}

// Argument: the attack's name. Answers how the kernel answered it; -1 for a
// name it does not know.
void AttackMemory(const CommandLine& command_line) {
  for (const MemoryAttack& attack : kMemoryAttacks) {
    if (Named(command_line, attack.name)) {
      Answer(attack.attempt());
      return;
    }
  }
  Answer(-1);
}

// Arguments: the attack's name, the threads wanted. Answers how many
// started; -1 for a name it does not know.
void AttackThreads(const CommandLine& command_line) {
  for (const ThreadAttack& attack : kThreadAttacks) {
    if (Named(command_line, attack.name)) {
      Answer(attack.attempt(static_cast<int>(NumberArgument(command_line, 1))));
      return;
    }
  }
  Answer(-1);
}

// What the heap and the picture heap do must still go through.
void AdviseAsTheHeapDoes() {
  constexpr std::size_t kBytes = std::size_t{4} << 20;
  void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool given = memory != MAP_FAILED && madvise(memory, kBytes, MADV_HUGEPAGE) == 0 &&
                     madvise(memory, kBytes, MADV_DONTNEED) == 0;
  Answer(given ? 1 : 0);
}

// Grows the stack to twice its limit; answers only if it got there.
void GrowTheStack() {
  const std::size_t bytes = platform::reader_process::kReaderStackBytes * 2;
  volatile char* deep = static_cast<volatile char*>(alloca(bytes));
  for (std::size_t at = bytes; at > 0; at -= 4096) {
    deep[at - 1] = 1;
  }
  Answer(1);
}

// Answers its process id and waits for what the starter never sends.
void WaitToBeLookedAt() {
  Answer(static_cast<int>(getpid()));
  int never = 0;
  recv(kChannel, &never, sizeof never, 0);
}

constexpr Work kWorks[] = {
    {"memory-attack", AttackMemory},
    {"thread-attack", AttackThreads},
    {"heap-advice", [](const CommandLine&) { AdviseAsTheHeapDoes(); }},
    {"grow-stack", [](const CommandLine&) { GrowTheStack(); }},
    {"wait-to-be-looked-at", [](const CommandLine&) { WaitToBeLookedAt(); }},
};

}  // namespace

std::span<const Work> WallWorks() {
  return kWorks;
}

}  // namespace confined_work
