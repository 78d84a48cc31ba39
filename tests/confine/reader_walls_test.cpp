// The walls around a confined child, tried from inside by code standing in
// for an exploit (wall_works.cpp), under the real filter and limits: memory
// of every kind is counted or refused, threads are bounded even for direct
// clone(2), the child has no privileges, and nothing of the caller's
// (arguments, environment) is in its memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "confine/confined_child.h"
#include "confine/sanitizers.h"
#include "confined_work.h"
#include "reader_process/reader_budget.h"
#include "start_work.h"
#include "text/utf16.h"

namespace {

using namespace std::chrono_literals;
using confined_work::RunAndReceive;
using confined_work::StartWork;
using confined_work::WorkRun;
using platform::confine::ConfinedChild;

constexpr bool kSanitized = platform::confine::kAddressSanitized;

// The work under the reader's own limits, but for a shorter processor time.
WorkRun AsTheReader(std::string work, std::vector<std::string> arguments = {}, int file = -1) {
  return WorkRun{std::move(work),
                 confined_work::Limits(platform::reader_process::kReaderDataBytes, 10),
                 std::move(arguments), file, 20s};
}

bool IsRoot() {
  return geteuid() == 0;
}

// Root of the whole machine, not of a container's user namespace: the
// reader then takes an identity of its own.
bool IsMachineRoot() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1;
  unsigned long outside = 1;
  unsigned long count = 0;
  map >> inside >> outside >> count;
  return IsRoot() && inside == 0 && outside == 0 && count == 4294967295UL;
}

// --- Memory -----------------------------------------------------------------

// An attack by its name in wall_works.cpp, and how it is refused.
struct MemoryAttack {
  const char* name;
  int refused_with;
  bool under_sanitizers;  // whether the limit behind it holds there too
};

void PrintTo(const MemoryAttack& attack, std::ostream* out) {
  *out << attack.name;
}

class MemoryWall : public testing::TestWithParam<MemoryAttack> {};

TEST_P(MemoryWall, RefusesTheMapping) {
  if (kSanitized && !GetParam().under_sanitizers) {
    GTEST_SKIP() << "no data or address-space limit under AddressSanitizer";
  }
  // A file the reader holds, as it holds the video.
  char name[] = "/tmp/stillgrab-walls-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  ASSERT_EQ(ftruncate(file, 4096), 0);
  int answer = -1;
  ASSERT_EQ(RunAndReceive(AsTheReader("memory-attack", {GetParam().name}, file), &answer), S_OK);
  EXPECT_EQ(answer, GetParam().refused_with) << std::strerror(answer);
  close(file);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, MemoryWall,
    testing::Values(
        MemoryAttack{"SharedMemory", EPERM, true}, MemoryAttack{"GrowingDown", EPERM, true},
        MemoryAttack{"Executable", EPERM, true}, MemoryAttack{"SharedFile", EPERM, true},
        MemoryAttack{"RemapToGrow", EPERM, true}, MemoryAttack{"RemapOntoAnother", EPERM, true},
        MemoryAttack{"AdviseDontFork", EPERM, true},
        MemoryAttack{"AdviseHardwarePoison", EPERM, true},
        MemoryAttack{"AdviseMergeable", EPERM, true},
        MemoryAttack{"PrivatePastTheDataLimit", ENOMEM, false},
        MemoryAttack{"ReadOnlyPastTheAddressSpace", ENOMEM, false}),
    [](const testing::TestParamInfo<MemoryAttack>& info) { return std::string(info.param.name); });

// What the heap and the picture heap do must still go through.
TEST(ReaderWallsTest, TheHeapsOwnAdviceStillGoesThrough) {
  int answer = -1;
  ASSERT_EQ(RunAndReceive(AsTheReader("heap-advice"), &answer), S_OK);
  EXPECT_EQ(answer, 1);
}

// The stack grows by itself; past its limit the reader ends instead.
TEST(ReaderWallsTest, AStackGrownPastItsLimitEndsTheChild) {
  int answer = -1;
  EXPECT_EQ(RunAndReceive(AsTheReader("grow-stack"), &answer), E_FAIL);
}

// --- Threads ----------------------------------------------------------------

// Attacks by their names in wall_works.cpp.
class ThreadWall : public testing::TestWithParam<const char*> {};

// A thousand threads stop at the bound, which still leaves the decoders the
// threads they start.
TEST_P(ThreadWall, StopsAThousandThreadsAtTheBound) {
  constexpr int kWanted = 1000;
  constexpr int kDecodersNeedAtLeast = 16;
  int started = -1;
  ASSERT_EQ(
      RunAndReceive(AsTheReader("thread-attack", {GetParam(), std::to_string(kWanted)}), &started),
      S_OK);
  EXPECT_GE(started, kDecodersNeedAtLeast);
  // An identity or a user namespace of its own: only its own threads
  // count, itself among them.
  EXPECT_EQ(started, static_cast<int>(platform::reader_process::kReaderTasks) - 1);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ThreadWall, testing::Values("PosixThreads", "DirectClone"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// --- Privileges -------------------------------------------------------------

// The fields of /proc/PID/status, read by the parent while the child waits:
// the child itself may open nothing.
std::map<std::string, std::string> StatusOfAWaitingChild(std::unique_ptr<ConfinedChild>* child) {
  EXPECT_EQ(StartWork(AsTheReader("wait-to-be-looked-at"), child), S_OK);
  int pid = 0;
  EXPECT_EQ((*child)->Receive(&pid, sizeof pid), S_OK);
  std::map<std::string, std::string> fields;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      fields[line.substr(0, colon)] = value;
    }
  }
  return fields;
}

TEST(ReaderWallsTest, TheChildHasNoPrivileges) {
  std::unique_ptr<ConfinedChild> child;
  std::map<std::string, std::string> status = StatusOfAWaitingChild(&child);
  constexpr const char* kNone = "0000000000000000";
  EXPECT_EQ(status["CapEff"], kNone);
  EXPECT_EQ(status["CapPrm"], kNone);
  EXPECT_EQ(status["CapInh"], kNone);
  EXPECT_EQ(status["CapAmb"], kNone);
  EXPECT_EQ(status["NoNewPrivs"], "1");
  EXPECT_EQ(status["Seccomp"], "2");
  EXPECT_EQ(status["CapBnd"], kNone);
  if (IsMachineRoot()) {
    std::istringstream uids(status["Uid"]);
    std::istringstream gids(status["Gid"]);
    for (int id = 0; id < 4; ++id) {
      unsigned long uid = 0;
      unsigned long gid = 0;
      uids >> uid;
      gids >> gid;
      EXPECT_NE(uid, 0UL);
      EXPECT_NE(gid, 0UL);
    }
    EXPECT_EQ(status["Groups"], "");
  }
}

// --- The caller's data ------------------------------------------------------

// The child is a program of its own, started with an empty environment and a
// command line of its own: none of the caller's memory, arguments or
// environment may reach it, however the caller was started.

constexpr const char* kSecretVariable = "STILLGRAB_TEST_SECRET";

std::u16string Utf16(const std::string& text) {
  return platform::WidenBytes(text);
}

// Every place in the child's readable private memory where `needle` is
// found, read through /proc/PID/mem by the parent (root may read a process
// that is not dumpable and has another identity).
std::vector<std::string> PlacesHolding(pid_t pid, const std::vector<std::string>& needles) {
  std::vector<std::string> places;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  EXPECT_GE(memory, 0) << std::strerror(errno);
  for (std::string line; std::getline(maps, line);) {
    unsigned long begin = 0;
    unsigned long end = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3 ||
        permissions[0] != 'r' || permissions[3] != 'p' || end - begin > (1UL << 30)) {
      continue;  // larger: a sanitizer's reservations
    }
    std::string bytes(end - begin, '\0');
    if (pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(begin)) !=
        static_cast<ssize_t>(bytes.size())) {
      continue;  // [vvar] and the like
    }
    for (const std::string& needle : needles) {
      if (bytes.find(needle) != std::string::npos) {
        places.push_back(line);
      }
    }
  }
  close(memory);
  return places;
}

std::string AsBytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Runs in a process started with the secret in its environment and a long
// output path as its last argument, as the tool is started.
void CheckNothingOfTheCallerIsLeft(const std::string& secret, const std::string& output) {
  // The copies the tool makes: every token widened, and a narrowed path.
  const std::vector<std::u16string> tokens{Utf16(output), Utf16(secret)};
  auto freed = std::make_unique<std::string>(output + "#" + secret);
  freed.reset();
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(StartWork(AsTheReader("wait-to-be-looked-at"), &child), S_OK);
  int pid = 0;
  ASSERT_EQ(child->Receive(&pid, sizeof pid), S_OK);
  const std::vector<std::string> places =
      PlacesHolding(pid, {secret, AsBytes(Utf16(secret)), output, AsBytes(Utf16(output))});
  for (const std::string& place : places) {
    ADD_FAILURE() << "a copy in " << place;
  }
  // The tool's own copies stay whole on its side.
  EXPECT_EQ(tokens[1], Utf16(secret));
}

TEST(CallerDataTest, InsideTheCaller) {
  const char* secret = std::getenv(kSecretVariable);
  if (secret == nullptr) {
    GTEST_SKIP() << "run by NothingOfTheCallerIsLeftInTheChild";
  }
  const std::string output = testing::internal::GetArgvs().back();
  CheckNothingOfTheCallerIsLeft(secret, output);
}

TEST(CallerDataTest, NothingOfTheCallerIsLeftInTheChild) {
  if (!IsRoot()) {
    GTEST_SKIP() << "reading another identity's memory takes root";
  }
  if (std::getenv(kSecretVariable) != nullptr) {
    GTEST_SKIP() << "already inside";
  }
  std::random_device random;
  std::ostringstream token;
  for (int i = 0; i < 4; ++i) {
    token << std::hex << random();
  }
  const std::string secret = "sk-" + token.str();
  const std::string output = "/tmp/" + std::string(200, 'o') + "/picture-" + token.str() + ".jpg";
  const std::string variable = std::string(kSecretVariable) + "=" + secret;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string filter = "--gtest_filter=CallerDataTest.InsideTheCaller";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                    const_cast<char*>(output.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    execve(self.c_str(), argv, envp);
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("SKIPPED"), std::string::npos) << printed;
}

}  // namespace
