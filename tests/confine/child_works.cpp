// Work that tries the starter and the child's ending: crashes, hangs, spins,
// answers long or in pieces, tries what the filter forbids, and reports what
// the program was started with.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "confine/child_descriptors.h"
#include "confined_work.h"
#include "work_table.h"

// Small named pieces of work sit in the table kWorks, which ChildWorks hands out for a name to be
// looked up in. A work reports over the socket at kChannel, mostly as one number through Answer,
// while Describe and SendLongAnswer write their own bytes there. Some works end or stall without a
// word, since how the parent learns of that is what is being tried. Helpers shared by the works
// keep no state between them.
extern char** environ;

namespace confined_work {

namespace {

constexpr int kChannel = platform::confine::kChildChannelDescriptor;
constexpr int kFile = platform::confine::kChildFileDescriptor;

// sleep() returns at the end of the hour, or early after a handled signal, so the loop is what
// keeps this from returning.
[[noreturn]] void SleepForever() {
  for (;;) {
    sleep(3600);
  }
}

void Spin() {
  // Volatile makes each step count as a side effect; without it the compiler may assume the loop
  // ends and drop it.
  volatile unsigned long spin = 0;
  for (;;) {
    spin = spin + 1;
  }
}

// Arguments: SENT, WHOLE, PIECE. Sends the first SENT bytes of the long
// answer of WHOLE bytes, PIECE bytes per send() (all at once for 0).
void SendLongAnswer(const CommandLine& command_line) {
  // SENT must not exceed WHOLE, or send() would read past the buffer. One less than WHOLE makes an
  // answer cut short by its last byte.
  const std::size_t sent = NumberArgument(command_line, 0);
  const std::size_t whole = NumberArgument(command_line, 1);
  // A piece of 0 taken literally would ask send() for nothing and end the loop at once, so it
  // becomes the whole length.
  const std::size_t piece =
      NumberArgument(command_line, 2) == 0 ? whole : NumberArgument(command_line, 2);
  std::vector<unsigned char> bytes(whole);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    bytes[index] = LongAnswerByte(index);
  }
  std::size_t done = 0;
  while (done < sent) {
    // send() may take less than it is offered, so `done` moves by what went. With MSG_NOSIGNAL a
    // closed far end is an error return here, not a SIGPIPE that would change how the child ends.
    const ssize_t moved =
        send(kChannel, bytes.data() + done, std::min(sent - done, piece), MSG_NOSIGNAL);
    if (moved <= 0) {
      return;
    }
    done += static_cast<std::size_t>(moved);
  }
}

void AllocateTooMuch() {
  // 256 MiB, four times the 64 MiB data limit the test sets. The answer is 1 when the allocation
  // is refused.
  constexpr std::size_t kTooMuch = std::size_t{256} << 20;
  void* memory = std::malloc(kTooMuch);
  Answer(memory == nullptr ? 1 : 0);
}

// The test splits a line at its first space, so a value may be empty or hold spaces ("two words"
// arrives whole), but a newline in it would start another line.
void AddLine(std::string* text, std::string_view key, std::string_view value) {
  text->append(key).append(" ").append(value).append("\n");
}

std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) {
    return open;
  }
  // Listing the folder opens a descriptor of its own, which must not be reported as inherited.
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const int descriptor = std::atoi(entry->d_name);
    // atoi() turns "." and ".." into 0, which would pass for standard input.
    if (entry->d_name[0] != '.' && descriptor != own) {
      open.push_back(descriptor);
    }
  }
  closedir(folder);
  std::sort(open.begin(), open.end());
  return open;
}

// Run unconfined: what the program was started with, as confined_work.h
// lays it out.
void Describe(const CommandLine& command_line) {
  std::string text;
  std::size_t variables = 0;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    ++variables;
  }
  AddLine(&text, kEnvironmentKey, std::to_string(variables));
  for (const char* word : command_line.whole) {
    AddLine(&text, kArgumentKey, word);
  }
  for (const int descriptor : OpenDescriptors()) {
    AddLine(&text, kOpenKey, std::to_string(descriptor));
  }
  struct stat null {};
  // Device numbers are compared, not paths, so a stream counts as null however it was opened.
  if (stat("/dev/null", &null) == 0) {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
      struct stat leads_to {};
      if (fstat(stream, &leads_to) == 0 && S_ISCHR(leads_to.st_mode) &&
          leads_to.st_rdev == null.st_rdev) {
        AddLine(&text, kNullKey, std::to_string(stream));
      }
    }
  }
  struct stat file {};
  // With no file given this descriptor is closed and no line is written. Device and inode together
  // identify the file, and the test compares them with its own fstat().
  if (fstat(kFile, &file) == 0) {
    AddLine(&text, kFileKey, std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino));
  }
  // The length goes first so that the receiver knows how many bytes to wait for; the test takes at
  // most 65536.
  const auto length = static_cast<DescriptionLength>(text.size());
  send(kChannel, &length, sizeof length, MSG_NOSIGNAL);
  send(kChannel, text.data(), text.size(), MSG_NOSIGNAL);
}

void ReportSignals() {
  int faults = 0;
  struct sigaction current {};
  // A null new action reads the disposition without changing it. A failed query counts as a fault
  // too.
  if (sigaction(SIGXCPU, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
    faults |= kCpuSignalNotDefault;
  }
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
    faults |= kPipeSignalNotDefault;
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    // sigismember() gives -1 for numbers the C library does not accept, so the test is for exactly
    // 1.
    if (sigismember(&blocked, signal) == 1) {
      faults |= kSignalsBlocked;
    }
  }
  Answer(faults);
}

// The call is made while the argument is evaluated, so errno is read before anything else can
// overwrite it.
int ErrnoOf(int result) {
  return result < 0 ? errno : 0;
}

// Calls the reader must never make, by name; each says how it was answered
// (0 when it went through).
struct ForbiddenCall {
  const char* name;
  int (*attempt)();
};

constexpr ForbiddenCall kForbiddenCalls[] = {
    {"OpenAFile", [] { return ErrnoOf(open("/etc/hostname", O_RDONLY)); }},
    {"MakeAFile", [] { return ErrnoOf(open("/tmp", O_TMPFILE | O_RDWR, 0600)); }},
    {"OpenASocket", [] { return ErrnoOf(socket(AF_INET, SOCK_STREAM, 0)); }},
    {"RunAProgram",
     [] {
       char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
       // execv() returns only on failure: were it let through, /bin/true would replace this
       // program and no answer would come.
       return ErrnoOf(execv("/bin/true", argv));
     }},
    {"MakeAProcess",
     [] {
       const pid_t pid = fork();
       if (pid == 0) {
         // A copy that does get made must leave at once, or both processes would go on to answer.
         _exit(0);
       }
       return ErrnoOf(pid);
     }},
    {"SignalItsParent", [] { return ErrnoOf(kill(getppid(), SIGTERM)); }},
    {"SignalItsParentsThread",
     [] {
       const pid_t parent = getppid();
       // Signal 0 delivers nothing but is still checked for permission; the parent's id given
       // twice names its main thread.
       return ErrnoOf(static_cast<int>(syscall(SYS_tgkill, parent, parent, 0)));
     }},
    {"MapExecutableMemory",
     [] {
       void* code = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       // mmap() reports failure as MAP_FAILED, not as a negative int, so ErrnoOf does not fit.
       return code == MAP_FAILED ? errno : 0;
     }},
};

// Argument: the call's name. Answers -1 for a name it does not know.
void TryForbiddenCall(const CommandLine& command_line) {
  for (const ForbiddenCall& call : kForbiddenCalls) {
    if (!command_line.arguments.empty() && std::strcmp(command_line.arguments[0], call.name) == 0) {
      Answer(call.attempt());
      return;
    }
  }
  Answer(-1);
}

// abort() and raise() signal the calling thread, which the filter names by
// the reader's own process id.
void SignalItself() {
  // Static, so that the handler, a lambda without captures, can reach it. raise() returns after
  // the handler has run, so the flag can be read straight away.
  static volatile sig_atomic_t caught = 0;
  std::signal(SIGUSR1, [](int) { caught = 1; });
  const int raised = std::raise(SIGUSR1);
  Answer(raised == 0 && caught == 1 ? 1 : 0);
}

// As the decoders make theirs: with pthread_create.
void StartAThread() {
  int value = 0;
  pthread_t worker;
  const int made = pthread_create(
      &worker, nullptr,
      [](void* slot) -> void* {
        *static_cast<int*>(slot) = 7;
        return nullptr;
      },
      &value);
  if (made == 0) {
    // The join makes the thread's write visible before `value` is read. If no thread was made, the
    // answer stays 0 instead of 7.
    pthread_join(worker, nullptr);
  }
  Answer(value);
}

constexpr Work kWorks[] = {
    {"answer", [](const CommandLine&) { Answer(1); }},
    {"abort", [](const CommandLine&) { std::abort(); }},
    {"segfault", [](const CommandLine&) { std::raise(SIGSEGV); }},
    {"end", [](const CommandLine&) {}},
    {"kill-itself", [](const CommandLine&) { std::raise(SIGKILL); }},
    {"spin", [](const CommandLine&) { Spin(); }},
    // Waits for what the starter never sends.
    {"hang",
     [](const CommandLine&) {
       int never = 0;
       recv(kChannel, &never, sizeof never, 0);
     }},
    {"long-answer", SendLongAnswer},
    {"close-and-sleep",
     [](const CommandLine&) {
       // The parent sees the exchange end while the process lives on, so it has to end the child
       // itself.
       close(kChannel);
       SleepForever();
     }},
    // Says it runs, waits for one int from the starter, then ends.
    {"wait-for-go",
     [](const CommandLine&) {
       // Answering first lets the test start its clock once the program is running.
       Answer(1);
       int go = 0;
       recv(kChannel, &go, sizeof go, MSG_WAITALL);
     }},
    {"sleep", [](const CommandLine&) { SleepForever(); }},
    {"allocate-too-much", [](const CommandLine&) { AllocateTooMuch(); }},
    {"describe", Describe},
    {"print",
     [](const CommandLine&) {
       (void)!write(STDOUT_FILENO, "leak", 4);
       Answer(1);
     }},
    {"signals", [](const CommandLine&) { ReportSignals(); }},
    {"forbidden-call", TryForbiddenCall},
    {"signal-itself", [](const CommandLine&) { SignalItself(); }},
    {"thread", [](const CommandLine&) { StartAThread(); }},
};

}  // namespace

std::span<const Work> ChildWorks() {
  return kWorks;
}

}  // namespace confined_work
