// README.md's batch section ("Many files, many machines") as its tests run
// it: the batch of small files, the section's bash blocks, and the lists,
// logs and reports its runs leave.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_as_caller.h"

namespace batch_recipe {

namespace fs = std::filesystem;

// How long one run of a block may take before it is taken for a hang and
// killed with everything it started: far more than a batch of the tests
// needs, far less than the tests' TIMEOUT.
constexpr std::chrono::seconds kBlockBound{150};

struct BatchFile {
  const char* name;
  std::vector<std::string> ffmpeg;  // arguments before the output; empty: written as text
  const char* status;               // in the report
  int width;                        // of the picture, when one is made
  int height;
};

// ffmpeg's arguments for a test pattern of this size and length.
std::vector<std::string> Source(const std::string& size, const std::string& seconds);
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more);

// Puts the file into `videos` under its name, made once and kept in the
// fixture cache; false, with the failure reported, when ffmpeg cannot make it.
bool PlaceBatchFile(const fs::path& videos, const BatchFile& file);

std::string ReadText(const fs::path& file);
// The names of a NUL-separated list, as find -print0 writes it.
std::vector<std::string> Names(const std::string& list);
std::string NulSeparated(const std::vector<std::string>& names);
std::vector<std::string> Lines(const std::string& text);

// The bash blocks of the README's batch section, in order.
std::vector<std::string> RecipeBlocks();
// The one block of the section that holds `words`; empty, with a failure
// reported, when none or several do.
std::string RecipeBlockWith(const std::string& words);

// A script that runs a README block in bash in the folder, with the built
// stillgrab-shot first on PATH and `preamble` (lines of bash a test adds
// around the recipe, never in it) before the block.
fs::path WriteBlockScript(const fs::path& folder, const std::string& block,
                          const std::string& preamble = "");

// Starts a script in bash in a process group of its own, as a terminal
// starts a command, with no input and its output and errors into the files
// named (created or emptied): its process id, or -1 when bash could not be
// started.
pid_t StartInGroup(const fs::path& script, const std::string& out, const std::string& err);

// Runs a README block as WriteBlockScript writes it, in a process group of
// its own and with no input; one still running after `bound` is killed, and
// all it started with it.
test_support::RunResult RunBlock(const fs::path& folder, const std::string& block,
                                 const std::string& preamble = "",
                                 std::chrono::seconds bound = kBlockBound);

// A job of the joblog.
struct LoggedJob {
  std::string host;  // ":" for this machine
  int exit_value = 0;
};

// The joblog's jobs by sequence number, each job once.
std::map<int, LoggedJob> JobsInLog(const fs::path& log);

}  // namespace batch_recipe
