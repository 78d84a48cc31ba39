// A confined child under work that crashes, hangs, spins, overruns its
// memory or tries what the filter forbids: the parent always gets a status,
// never a signal, and no child is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "confine/confined_child.h"
#include "confine/sanitizers.h"
#include "reader/reader_budget.h"

namespace {

using namespace std::chrono_literals;
using platform::confine::ChildLimits;
using platform::confine::ChildWork;
using platform::confine::ConfinedChild;

constexpr bool kSanitized = platform::confine::kAddressSanitized;

const ChildLimits kRoomy = platform::media::ReaderLimits(std::size_t{512} << 20, 10, 10s);

void Answer(int channel, int value) {
  send(channel, &value, sizeof value, MSG_NOSIGNAL);
}

// Starts the work and takes its one answer.
HRESULT RunAndReceive(const ChildLimits& limits, const ChildWork& work, int* answer) {
  std::unique_ptr<ConfinedChild> child;
  const HRESULT started = ConfinedChild::Start(limits, -1, work, &child);
  if (FAILED(started)) {
    return started;
  }
  return child->Receive(answer, sizeof *answer);
}

// No child of this process is left unreaped.
bool NoChildLeft() {
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

struct Ending {
  const char* name;
  ChildLimits limits;
  ChildWork work;
  HRESULT expected;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

std::string EndingName(const testing::TestParamInfo<Ending>& info) {
  return info.param.name;
}

class ChildEnding : public testing::TestWithParam<Ending> {};

TEST_P(ChildEnding, ComesBackAsAStatus) {
  int answer = 0;
  EXPECT_EQ(RunAndReceive(GetParam().limits, GetParam().work, &answer), GetParam().expected);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Work, ChildEnding,
    testing::Values(Ending{"Answers", kRoomy, [](int channel) { Answer(channel, 1); }, S_OK},
                    Ending{"Aborts", kRoomy, [](int) { std::abort(); }, E_FAIL},
                    Ending{"Segfaults", kRoomy, [](int) { std::raise(SIGSEGV); }, E_FAIL},
                    Ending{"EndsWithoutAnswering", kRoomy, [](int) {}, E_FAIL},
                    Ending{"KillsItself", kRoomy, [](int) { std::raise(SIGKILL); }, E_ABORT},
                    Ending{"SpinsPastItsProcessorTime", platform::media::ReaderLimits(0, 1, 30s),
                           [](int) {
                             volatile unsigned long spin = 0;
                             for (;;) {
                               spin = spin + 1;
                             }
                           },
                           E_ABORT},
                    Ending{"HangsPastItsLifetime", platform::media::ReaderLimits(0, 10, 300ms),
                           [](int channel) {
                             int never = 0;
                             recv(channel, &never, sizeof never, 0);  // the parent sends nothing
                           },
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
    answer[index] = static_cast<unsigned char>(index * 7 + index / 4093);
  }
  return answer;
}

// The child sends the first `sent` bytes of LongAnswer(whole), `piece`
// bytes per send(), and ends.
HRESULT ReceiveLongAnswer(std::size_t sent, std::vector<unsigned char>* received,
                          std::size_t whole = kLongAnswerBytes, std::size_t piece = SIZE_MAX) {
  std::unique_ptr<ConfinedChild> child;
  const HRESULT started = ConfinedChild::Start(
      kRoomy, -1,
      [sent, whole, piece](int channel) {
        const std::vector<unsigned char> bytes = LongAnswer(whole);
        std::size_t done = 0;
        while (done < sent) {
          const ssize_t moved =
              send(channel, bytes.data() + done, std::min(sent - done, piece), MSG_NOSIGNAL);
          if (moved <= 0) {
            return;
          }
          done += static_cast<std::size_t>(moved);
        }
      },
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
  EXPECT_EQ(RunAndReceive(
                kRoomy,
                [](int channel) {
                  close(channel);
                  for (;;) {
                    sleep(3600);
                  }
                },
                &answer),
            E_FAIL);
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
  EXPECT_EQ(RunAndReceive(
                kRoomy, [](int) { std::raise(SIGKILL); }, &answer),
            E_ABORT);
  EXPECT_TRUE(NoChildLeft());
}

// SIGCHLD ignored again after the child was made: the kernel reaps it the
// moment it ends, and the parent, holding it by its pidfd, still ends the
// exchange at once and without a signal to whatever takes its id.
TEST_F(ChildSignalIgnored, AChildReapedByTheKernelEndsTheExchange) {
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(ConfinedChild::Start(
                kRoomy, -1,
                [](int channel) {
                  int go = 0;
                  recv(channel, &go, sizeof go, MSG_WAITALL);
                },
                &child),
            S_OK);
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
  ASSERT_EQ(ConfinedChild::Start(
                kRoomy, -1, [](int) { pause(); }, &child),
            S_OK);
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
  ASSERT_EQ(RunAndReceive(
                platform::media::ReaderLimits(std::size_t{64} << 20, 10, 10s),
                [](int channel) {
                  constexpr std::size_t kTooMuch = std::size_t{256} << 20;
                  void* memory = std::malloc(kTooMuch);
                  Answer(channel, memory == nullptr ? 1 : 0);
                },
                &answer),
            S_OK);
  EXPECT_EQ(answer, 1);
}

TEST(ConfinedChildTest, KeepsTheGivenDescriptorAndClosesTheRest) {
  int kept = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  ASSERT_GE(other, 0);
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(ConfinedChild::Start(
                kRoomy, kept,
                [kept, other](int channel) {
                  char byte = 0;
                  const bool kept_open = read(kept, &byte, 0) == 0;
                  const bool other_closed = read(other, &byte, 0) < 0 && errno == EBADF;
                  Answer(channel, kept_open && other_closed ? 1 : 0);
                },
                &child),
            S_OK);
  int answer = 0;
  EXPECT_EQ(child->Receive(&answer, sizeof answer), S_OK);
  EXPECT_EQ(answer, 1);
  close(kept);
  close(other);
}

TEST(ConfinedChildTest, WhatTheChildPrintsGoesNowhere) {
  testing::internal::CaptureStdout();
  int answer = 0;
  EXPECT_EQ(RunAndReceive(
                kRoomy,
                [](int channel) {
                  write(STDOUT_FILENO, "leak", 4);
                  Answer(channel, 1);
                },
                &answer),
            S_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// What the filter answers a call the reader must never make; 0 when the call
// went through.
struct ForbiddenCall {
  const char* name;
  int (*attempt)();
};

int ErrnoOf(int result) {
  return result < 0 ? errno : 0;
}

void PrintTo(const ForbiddenCall& call, std::ostream* out) {
  *out << call.name;
}

class FilteredCall : public testing::TestWithParam<ForbiddenCall> {};

TEST_P(FilteredCall, FailsWithPermissionDenied) {
  int answer = -1;
  ASSERT_EQ(RunAndReceive(
                kRoomy, [](int channel) { Answer(channel, GetParam().attempt()); }, &answer),
            S_OK);
  EXPECT_EQ(answer, EPERM);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FilteredCall,
    testing::Values(
        ForbiddenCall{"OpenAFile", [] { return ErrnoOf(open("/etc/hostname", O_RDONLY)); }},
        ForbiddenCall{"MakeAFile", [] { return ErrnoOf(open("/tmp", O_TMPFILE | O_RDWR, 0600)); }},
        ForbiddenCall{"OpenASocket", [] { return ErrnoOf(socket(AF_INET, SOCK_STREAM, 0)); }},
        ForbiddenCall{"RunAProgram",
                      [] {
                        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
                        return ErrnoOf(execv("/bin/true", argv));
                      }},
        ForbiddenCall{"MakeAProcess",
                      [] {
                        const pid_t pid = fork();
                        if (pid == 0) {
                          _exit(0);
                        }
                        return ErrnoOf(pid);
                      }},
        ForbiddenCall{"SignalItsParent", [] { return ErrnoOf(kill(getppid(), SIGTERM)); }},
        ForbiddenCall{"SignalItsParentsThread",
                      [] {
                        const pid_t parent = getppid();
                        return ErrnoOf(static_cast<int>(syscall(SYS_tgkill, parent, parent, 0)));
                      }},
        ForbiddenCall{"MapExecutableMemory",
                      [] {
                        void* code = mmap(nullptr, 4096, PROT_READ | PROT_EXEC,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                        return code == MAP_FAILED ? errno : 0;
                      }}),
    [](const testing::TestParamInfo<ForbiddenCall>& info) { return std::string(info.param.name); });

// abort() and raise() signal the calling thread, which the filter names by
// the reader's own process id.
TEST(ConfinedChildTest, SignalsToItselfStillWork) {
  int answer = -1;
  ASSERT_EQ(RunAndReceive(
                kRoomy,
                [](int channel) {
                  static volatile sig_atomic_t caught = 0;
                  std::signal(SIGUSR1, [](int) { caught = 1; });
                  const int raised = std::raise(SIGUSR1);
                  Answer(channel, raised == 0 && caught == 1 ? 1 : 0);
                },
                &answer),
            S_OK);
  EXPECT_EQ(answer, 1);
}

// As the decoders make theirs: with pthread_create.
TEST(ConfinedChildTest, ThreadsStillWork) {
  int answer = 0;
  ASSERT_EQ(RunAndReceive(
                kRoomy,
                [](int channel) {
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
                    pthread_join(worker, nullptr);
                  }
                  Answer(channel, value);
                },
                &answer),
            S_OK);
  EXPECT_EQ(answer, 7);
}

}  // namespace
