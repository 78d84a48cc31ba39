// The confined_work program (confined_work.h): confines itself as its
// command line says, as the reader program does before it reads, then runs
// the one piece of work named there.
#include "confined_work.h"

#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

#include "confine/child_descriptors.h"
#include "confine/self_confinement.h"
#include "reader_process/reader_budget.h"
#include "work_table.h"

namespace confined_work {

namespace {

// WORK and LIMITS come before the work's own arguments.
constexpr std::size_t kFirstWorkArgument = 3;

const Work* FindWork(std::string_view name) {
  for (const std::span<const Work> table : {ChildWorks(), WallWorks()}) {
    for (const Work& work : table) {
      if (name == work.name) {
        return &work;
      }
    }
  }
  return nullptr;
}

bool ParseNumber(std::string_view text, rlim_t* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

// The limits LIMITS names; false when it names none. *confine is false for
// kUnconfined.
bool ParseLimits(std::string_view token, platform::confine::ChildLimits* limits, bool* confine) {
  *confine = token != kUnconfined;
  if (token == kUnconfined) {
    return true;
  }
  if (token == kReaderLimits) {
    *limits = platform::reader_process::ReaderLimits();
    return true;
  }
  const std::size_t comma = token.find(',');
  rlim_t data_bytes = 0;
  rlim_t cpu_seconds = 0;
  if (comma == std::string_view::npos || !ParseNumber(token.substr(0, comma), &data_bytes) ||
      !ParseNumber(token.substr(comma + 1), &cpu_seconds)) {
    return false;
  }
  *limits = platform::reader_process::ReaderLimits(data_bytes, cpu_seconds);
  return true;
}

}  // namespace

void Answer(int value) {
  send(platform::confine::kChildChannelDescriptor, &value, sizeof value, MSG_NOSIGNAL);
}

std::size_t NumberArgument(const CommandLine& command_line, std::size_t index) {
  rlim_t number = 0;
  if (index >= command_line.arguments.size() ||
      !ParseNumber(command_line.arguments[index], &number)) {
    return 0;
  }
  return number;
}

}  // namespace confined_work

int main(int argc, char** argv) {
  using namespace confined_work;
  const std::span<char* const> whole(argv, static_cast<std::size_t>(argc));
  if (whole.size() < kFirstWorkArgument) {
    _exit(kExitMisused);
  }
  const Work* work = FindWork(whole[1]);
  platform::confine::ChildLimits limits;
  bool confine = true;
  if (work == nullptr || !ParseLimits(whole[2], &limits, &confine)) {
    _exit(kExitMisused);
  }
  if (confine && !platform::confine::ConfineSelf(limits)) {
    _exit(kExitUnconfined);
  }
  work->run(CommandLine{whole, whole.subspan(kFirstWorkArgument)});
  // As the reader ends: no exit handlers.
  _exit(0);
}
