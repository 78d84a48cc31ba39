// A confined child program under work that crashes, hangs, spins, overruns
// its memory or tries what the filter forbids: the parent always gets a
// status, never a signal, and no child is left behind. And the program is
// started clean: only what it is given, whatever the caller's state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "confine/confined_child.h"
#include "confine/sanitizers.h"
#include "confined_work.h"
#include "start_work.h"
#include "support/run_as_caller.h"

namespace {

using namespace std::chrono_literals;
using confined_work::kUnconfined;
using confined_work::Limits;
using confined_work::RunAndReceive;
using confined_work::StartWork;
using confined_work::WorkRun;
using platform::confine::ChildProgram;
using platform::confine::ConfinedChild;

constexpr bool kSanitized = platform::confine::kAddressSanitized;

const std::string kRoomy = Limits(std::size_t{512} << 20, 10);

// The work under roomy limits, with a lifetime it never reaches.
WorkRun Roomy(std::string work, std::vector<std::string> arguments = {}) {
  return WorkRun{std::move(work), kRoomy, std::move(arguments)};
}

// No child of this process is left unreaped.
bool NoChildLeft() {
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// While it lives, the calling thread ignores SIGXCPU and SIGPIPE, as a
// caller may pass them on to the tool, and blocks SIGXCPU and SIGUSR1.
class CallerSignals {
 public:
  CallerSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXCPU, &ignore, &saved_cpu_);
    sigaction(SIGPIPE, &ignore, &saved_pipe_);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGXCPU);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
  }
  ~CallerSignals() {
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    sigaction(SIGXCPU, &saved_cpu_, nullptr);
    sigaction(SIGPIPE, &saved_pipe_, nullptr);
  }
  CallerSignals(const CallerSignals&) = delete;
  CallerSignals& operator=(const CallerSignals&) = delete;

 private:
  struct sigaction saved_cpu_ {};
  struct sigaction saved_pipe_ {};
  sigset_t saved_mask_{};
};

struct Ending {
  const char* name;
  WorkRun run;
  HRESULT expected;
  bool caller_ignores_signals = false;  // CallerSignals around the start
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

std::string EndingName(const testing::TestParamInfo<Ending>& info) {
  return info.param.name;
}

class ChildEnding : public testing::TestWithParam<Ending> {};

TEST_P(ChildEnding, ComesBackAsAStatus) {
  std::unique_ptr<CallerSignals> signals;
  if (GetParam().caller_ignores_signals) {
    signals = std::make_unique<CallerSignals>();
  }
  int answer = 0;
  EXPECT_EQ(RunAndReceive(GetParam().run, &answer), GetParam().expected);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Work, ChildEnding,
    testing::Values(
        Ending{"Answers", Roomy("answer"), S_OK}, Ending{"Aborts", Roomy("abort"), E_FAIL},
        Ending{"Segfaults", Roomy("segfault"), E_FAIL},
        Ending{"EndsWithoutAnswering", Roomy("end"), E_FAIL},
        Ending{"KillsItself", Roomy("kill-itself"), E_ABORT},
        Ending{"SpinsPastItsProcessorTime", WorkRun{"spin", Limits(0, 1), {}, -1, 30s}, E_ABORT},
        // Whatever the caller ignored, the child's processor limit ends it.
        Ending{"SpinsPastItsProcessorTimeThoughTheCallerIgnoresTheSignal",
               WorkRun{"spin", Limits(0, 1), {}, -1, 30s}, E_ABORT, true},
        Ending{"HangsPastItsLifetime", WorkRun{"hang", Limits(0, 10), {}, -1, 300ms}, E_ABORT},
        // The lifetime is the starter's own: it holds a child that set no
        // limit at all.
        Ending{"SpinsUnconfinedPastItsLifetime", WorkRun{"spin", kUnconfined, {}, -1, 300ms},
               E_ABORT}),
    EndingName);

// A 1080p bitmap's worth: far more than a socket holds at once, so it
// crosses in many pieces.
constexpr std::size_t kLongAnswerBytes = std::size_t{1920} * 1080 * 3;
// An 8K bitmap's worth, the largest picture an honest stream makes.
constexpr std::size_t k8KAnswerBytes = std::size_t{7680} * 4320 * 3;

std::vector<unsigned char> LongAnswer(std::size_t bytes = kLongAnswerBytes) {
  std::vector<unsigned char> answer(bytes);
  for (std::size_t index = 0; index < answer.size(); ++index) {
    answer[index] = confined_work::LongAnswerByte(index);
  }
  return answer;
}

// The child sends the first `sent` bytes of LongAnswer(whole), `piece`
// bytes per send() (0: all in one), and ends.
HRESULT ReceiveLongAnswer(std::size_t sent, std::vector<unsigned char>* received,
                          std::size_t whole = kLongAnswerBytes, std::size_t piece = 0) {
  std::unique_ptr<ConfinedChild> child;
  const HRESULT started = StartWork(
      Roomy("long-answer", {std::to_string(sent), std::to_string(whole), std::to_string(piece)}),
      &child);
  if (FAILED(started)) {
    return started;
  }
  received->assign(whole, 0);
  return child->Receive(received->data(), received->size());
}

TEST(ConfinedChildTest, ALongAnswerArrivesWhole) {
  std::vector<unsigned char> received;
  ASSERT_EQ(ReceiveLongAnswer(kLongAnswerBytes, &received), S_OK);
  EXPECT_TRUE(received == LongAnswer());
  EXPECT_TRUE(NoChildLeft());
}

// The bound on the parent's wake-ups never fails an honest picture, however
// large.
TEST(ConfinedChildTest, An8KPictureArrivesWhole) {
  std::vector<unsigned char> received;
  ASSERT_EQ(ReceiveLongAnswer(k8KAnswerBytes, &received, k8KAnswerBytes), S_OK);
  EXPECT_TRUE(received == LongAnswer(k8KAnswerBytes));
  EXPECT_TRUE(NoChildLeft());
}

TEST(ConfinedChildTest, AnAnswerCutShortIsAFailure) {
  std::vector<unsigned char> received;
  EXPECT_EQ(ReceiveLongAnswer(kLongAnswerBytes - 1, &received), E_FAIL);
  EXPECT_TRUE(NoChildLeft());
}

std::chrono::microseconds OwnProcessorTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A byte per send() would make the parent wake once a byte, millions of
// times for a picture: the child is failed instead, before the parent has
// spent much.
TEST(ConfinedChildTest, AnAnswerSentAByteAtATimeIsAFailure) {
  const std::chrono::microseconds before = OwnProcessorTime();
  std::vector<unsigned char> received;
  EXPECT_EQ(ReceiveLongAnswer(kLongAnswerBytes, &received, kLongAnswerBytes, 1), E_FAIL);
  EXPECT_LT(OwnProcessorTime() - before, 1s);
  EXPECT_TRUE(NoChildLeft());
}

// As honest as it gets short of one send(): a piece per wake-up of the
// least size the bound allows.
TEST(ConfinedChildTest, AnAnswerInSmallPiecesArrivesWhole) {
  std::vector<unsigned char> received;
  ASSERT_EQ(ReceiveLongAnswer(kLongAnswerBytes, &received, kLongAnswerBytes,
                              platform::confine::kMinBytesPerWakeup * 4),
            S_OK);
  EXPECT_TRUE(received == LongAnswer());
}

// A child that has broken off the exchange without ending is killed and
// reaped a moment later, not at its lifetime, and not never.
TEST(ConfinedChildTest, AChildThatClosesItsEndAndSleepsIsEndedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  int answer = 0;
  EXPECT_EQ(RunAndReceive(Roomy("close-and-sleep"), &answer), E_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            platform::confine::kChildExitGrace + platform::confine::kChildReapWait);
  EXPECT_TRUE(NoChildLeft());
}

// SIGCHLD ignored, as a daemon may pass it on to the tool.
class ChildSignalIgnored : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sigaction(SIGCHLD, &kIgnore, &saved_), 0); }
  void TearDown() override { sigaction(SIGCHLD, &saved_, nullptr); }
  static void Ignore() { sigaction(SIGCHLD, &kIgnore, nullptr); }

 private:
  static struct sigaction Ignoring() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    return ignore;
  }
  static inline const struct sigaction kIgnore = Ignoring();
  struct sigaction saved_ {};
};

// The child is kept until reaped, so how it ended is still told.
TEST_F(ChildSignalIgnored, AChildStillTellsHowItEnded) {
  int answer = 0;
  EXPECT_EQ(RunAndReceive(Roomy("kill-itself"), &answer), E_ABORT);
  EXPECT_TRUE(NoChildLeft());
}

// SIGCHLD ignored again after the child was made: the kernel reaps it the
// moment it ends, and the parent, holding it by its pidfd, still ends the
// exchange at once and without a signal to whatever takes its id.
TEST_F(ChildSignalIgnored, AChildReapedByTheKernelEndsTheExchange) {
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(StartWork(Roomy("wait-for-go"), &child), S_OK);
  // Timed once the program runs: its start is not what is measured.
  int running = 0;
  ASSERT_EQ(child->Receive(&running, sizeof running), S_OK);
  Ignore();
  const auto start = std::chrono::steady_clock::now();
  const int go = 1;
  ASSERT_EQ(child->Send(&go, sizeof go), S_OK);
  int answer = 0;
  EXPECT_EQ(child->Receive(&answer, sizeof answer), E_FAIL);
  child->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, platform::confine::kChildExitGrace);
  EXPECT_TRUE(NoChildLeft());
}

TEST(ConfinedChildTest, StopsAChildThatStillRunsAndReapsIt) {
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(StartWork(Roomy("sleep"), &child), S_OK);
  child->Stop();
  EXPECT_TRUE(NoChildLeft());
  int answer = 0;
  EXPECT_TRUE(FAILED(child->Receive(&answer, sizeof answer)));
}

TEST(ConfinedChildTest, DataBeyondItsLimitIsRefusedToTheChild) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for a data limit";
  }
  int answer = -1;
  ASSERT_EQ(
      RunAndReceive(WorkRun{"allocate-too-much", Limits(std::size_t{64} << 20, 10), {}}, &answer),
      S_OK);
  EXPECT_EQ(answer, 1);
}

// --- What the program is started with ---------------------------------------

// A variable the test process holds, which the child must not.
constexpr char kCallerVariable[] = "STILLGRAB_TEST_CALLER_VARIABLE";

// What work "describe" saw, by key, in the order it was told.
std::map<std::string, std::vector<std::string>> Describe(const WorkRun& run) {
  std::map<std::string, std::vector<std::string>> seen;
  std::unique_ptr<ConfinedChild> child;
  EXPECT_EQ(StartWork(run, &child), S_OK);
  if (child == nullptr) {
    return seen;
  }
  constexpr confined_work::DescriptionLength kMostBytes = 1 << 16;
  confined_work::DescriptionLength length = 0;
  EXPECT_EQ(child->Receive(&length, sizeof length), S_OK);
  EXPECT_LE(length, kMostBytes);
  if (length == 0 || length > kMostBytes) {
    return seen;
  }
  std::string text(length, '\0');
  EXPECT_EQ(child->Receive(text.data(), text.size()), S_OK);
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const std::size_t space = line.find(' ');
    seen[line.substr(0, space)].push_back(space == std::string::npos ? "" : line.substr(space + 1));
  }
  return seen;
}

class StartedWith : public testing::TestWithParam<bool> {};

// Nothing of the caller's reaches the program: no variable, no word on its
// command line but the program's and the given ones, no descriptor but the
// standard streams (leading nowhere), its file and its socket, whatever the
// caller left open and inheritable.
TEST_P(StartedWith, OnlyWhatItIsGiven) {
  const bool with_file = GetParam();
  test_support::ScratchDir scratch;
  const std::filesystem::path path = scratch / "file";
  std::ofstream(path) << "what the child reads";
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // Left open across exec, as a careless caller leaves them.
  const int inheritable = open(path.c_str(), O_RDONLY);
  const int another = dup(inheritable);
  ASSERT_GE(another, 0);
  ASSERT_EQ(setenv(kCallerVariable, "secret", 1), 0);
  const std::vector<std::string> arguments{"two words", "", "--last"};
  std::map<std::string, std::vector<std::string>> seen =
      Describe(WorkRun{"describe", kUnconfined, arguments, with_file ? file : -1});
  unsetenv(kCallerVariable);
  close(another);
  close(inheritable);

  EXPECT_EQ(seen[confined_work::kEnvironmentKey], std::vector<std::string>{"0"});
  std::vector<std::string> command_line{confined_work::ProgramPath(), "describe", kUnconfined};
  command_line.insert(command_line.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(seen[confined_work::kArgumentKey], command_line);
  const std::vector<std::string> open_expected =
      with_file ? std::vector<std::string>{"0", "1", "2", "3", "4"}
                : std::vector<std::string>{"0", "1", "2", "4"};
  EXPECT_EQ(seen[confined_work::kOpenKey], open_expected);
  std::vector<std::string> null = seen[confined_work::kNullKey];
  if (kSanitized && !null.empty() && null.back() == "2") {
    null.pop_back();  // the sanitizer builds keep standard error, wherever it leads
  }
  const std::vector<std::string> null_expected =
      kSanitized ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{"0", "1", "2"};
  EXPECT_EQ(null, null_expected);
  struct stat given {};
  ASSERT_EQ(fstat(file, &given), 0);
  std::vector<std::string> file_expected;
  if (with_file) {
    file_expected.push_back(std::to_string(given.st_dev) + ":" + std::to_string(given.st_ino));
  }
  EXPECT_EQ(seen[confined_work::kFileKey], file_expected);
  close(file);
  EXPECT_TRUE(NoChildLeft());
}

// Makes close_range fail as a kernel before 5.9 does, for this process and
// what it starts. False when the filter could not be set.
bool WithoutCloseRange() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Where the kernel has no close_range, a descriptor the caller left open
// still stays behind, however high its number. In a process of its own, so
// that the filter does not outlive the test.
TEST(StartedWithoutCloseRange, OnlyWhatItIsGiven) {
  constexpr int kHighDescriptor = 900;
  constexpr int kGivenOnly = 0;
  constexpr int kMore = 1;
  constexpr int kNoFilter = 2;
  const pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    if (!WithoutCloseRange()) {
      _exit(kNoFilter);
    }
    // Left open across exec, as a careless caller leaves them.
    if (dup2(STDIN_FILENO, kHighDescriptor) != kHighDescriptor) {
      _exit(kMore);
    }
    std::map<std::string, std::vector<std::string>> seen =
        Describe(WorkRun{"describe", kUnconfined, {}, -1});
    const std::vector<std::string> given{"0", "1", "2", "4"};
    _exit(seen[confined_work::kOpenKey] == given ? kGivenOnly : kMore);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), kNoFilter) << "the filter could not be set";
  EXPECT_EQ(WEXITSTATUS(status), kGivenOnly) << "more descriptors than the socket went across";
}

INSTANTIATE_TEST_SUITE_P(Start, StartedWith, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AFile" : "NoFile");
                         });

// Dispositions and a mask survive exec: what the caller ignored or blocked
// would keep the child's processor limit from ending it.
TEST(ConfinedChildTest, SignalsTheCallerIgnoredOrBlockedAreAtTheirDefaultInTheChild) {
  const CallerSignals signals;
  int faults = -1;
  ASSERT_EQ(RunAndReceive(Roomy("signals"), &faults), S_OK);
  EXPECT_EQ(faults, 0);
}

// Between fork and exec the child may only make system calls: a lock another
// thread of the starter held at the fork (the heap's) is held in the child
// for ever.
TEST(ConfinedChildTest, StartsChildrenWhileOtherThreadsAllocate) {
  constexpr int kAllocatingThreads = 3;
  constexpr int kChildren = 20;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kAllocatingThreads; ++thread) {
    threads.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t bytes = 16; bytes < (std::size_t{1} << 20); bytes *= 2) {
          blocks.push_back(std::make_unique<char[]>(bytes));
        }
      }
    });
  }
  int answered = 0;
  for (int round = 0; round < kChildren; ++round) {
    int answer = 0;
    if (RunAndReceive(Roomy("answer"), &answer) == S_OK && answer == 1) {
      ++answered;
    }
  }
  stop = true;
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(answered, kChildren);
  EXPECT_TRUE(NoChildLeft());
}

// A program that cannot be run ends the child at once: the first exchange
// fails, and the child is reaped.
struct Unrunnable {
  const char* name;
  // Makes the path to start in the folder.
  std::filesystem::path (*make)(const std::filesystem::path& folder);
};

void PrintTo(const Unrunnable& program, std::ostream* out) {
  *out << program.name;
}

class UnrunnableProgram : public testing::TestWithParam<Unrunnable> {};

TEST_P(UnrunnableProgram, IsAFailedExchange) {
  test_support::ScratchDir scratch;
  const std::filesystem::path path = GetParam().make(scratch.path());
  ASSERT_FALSE(path.empty());
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(ConfinedChild::Start(ChildProgram{path.string(), {"answer", kRoomy}}, -1, 10s, &child),
            S_OK);
  int answer = 0;
  EXPECT_EQ(child->Receive(&answer, sizeof answer), E_FAIL);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UnrunnableProgram,
    testing::Values(
        Unrunnable{"Missing", [](const std::filesystem::path& folder) { return folder / "none"; }},
        // The real program, but not executable.
        Unrunnable{"NotExecutable",
                   [](const std::filesystem::path& folder) {
                     const std::filesystem::path copy = folder / "confined_work";
                     std::error_code error;
                     std::filesystem::copy_file(confined_work::ProgramPath(), copy, error);
                     std::filesystem::permissions(
                         copy,
                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                         error);
                     return error ? std::filesystem::path{} : copy;
                   }},
        Unrunnable{"AFolder", [](const std::filesystem::path& folder) { return folder; }},
        // Executable, but neither a program nor a script.
        Unrunnable{"NotAProgram",
                   [](const std::filesystem::path& folder) {
                     const std::filesystem::path text = folder / "text";
                     std::ofstream(text) << "not a program\n";
                     std::error_code error;
                     std::filesystem::permissions(text, std::filesystem::perms::owner_all, error);
                     return error ? std::filesystem::path{} : text;
                   }}),
    [](const testing::TestParamInfo<Unrunnable>& info) { return std::string(info.param.name); });

TEST(ConfinedChildTest, WhatTheChildPrintsGoesNowhere) {
  testing::internal::CaptureStdout();
  int answer = 0;
  EXPECT_EQ(RunAndReceive(Roomy("print"), &answer), S_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- What the filter allows ---------------------------------------------------

// Calls the reader must never make (named in child_works.cpp): the filter
// answers each with EPERM.
class FilteredCall : public testing::TestWithParam<const char*> {};

TEST_P(FilteredCall, FailsWithPermissionDenied) {
  int answer = -1;
  ASSERT_EQ(RunAndReceive(Roomy("forbidden-call", {GetParam()}), &answer), S_OK);
  EXPECT_EQ(answer, EPERM);
}

INSTANTIATE_TEST_SUITE_P(Calls, FilteredCall,
                         testing::Values("OpenAFile", "MakeAFile", "OpenASocket", "RunAProgram",
                                         "MakeAProcess", "SignalItsParent",
                                         "SignalItsParentsThread", "MapExecutableMemory"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// abort() and raise() signal the calling thread, which the filter names by
// the reader's own process id.
TEST(ConfinedChildTest, SignalsToItselfStillWork) {
  int answer = -1;
  ASSERT_EQ(RunAndReceive(Roomy("signal-itself"), &answer), S_OK);
  EXPECT_EQ(answer, 1);
}

// As the decoders make theirs: with pthread_create.
TEST(ConfinedChildTest, ThreadsStillWork) {
  int answer = 0;
  ASSERT_EQ(RunAndReceive(Roomy("thread"), &answer), S_OK);
  EXPECT_EQ(answer, 7);
}

}  // namespace
