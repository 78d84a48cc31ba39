/*
 * Turns the bash blocks of a README section into runs a test can check, and reads back what those
 * runs leave behind. RecipeBlocks cuts the blocks out of the README text, WriteBlockScript wraps
 * one in a script, and StartInGroup spawns bash on it; RunBlock joins the last two, waits with a
 * time limit and collects status and output. The placing of batch files and the parsers of lists
 * and logs stand beside that path and share no state with it. Problems are mostly reported as
 * gtest failures, so these functions need a running test.
 */
#include "batch_recipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/ffmpeg_tool.h"

extern char** environ;

namespace batch_recipe {

namespace {

// Compared with a whole README line, so any rewording of that heading leaves RecipeBlocks with
// nothing to return.
constexpr char kSection[] = "## Many files, many machines";
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

std::vector<std::string> Source(const std::string& size, const std::string& seconds) {
  return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + seconds};
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool PlaceBatchFile(const fs::path& videos, const BatchFile& file) {
  const fs::path target = videos / file.name;
  if (file.ffmpeg.empty()) {
    std::ofstream(target) << "These are notes, not a video.\n";
    return true;
  }
  // The cache is flat: a name's line feeds and slashes are no folder's.
  std::string cached = std::string("batch-") + file.name;
  // "k-two\nlines.mp4" is cached as "batch-k-two_lines.mp4"; names differing only in these
  // characters would share one cached file.
  std::replace(cached.begin(), cached.end(), '\n', '_');
  std::replace(cached.begin(), cached.end(), '/', '_');
  const fs::path made = test_support::CachedFixture(cached, [&](const fs::path& path) {
    return test_support::RunFfmpeg(With(file.ffmpeg, {path.string()}));
  });
  if (made.empty()) {
    ADD_FAILURE() << "ffmpeg could not make " << file.name;
    return false;
  }
  // Without options copy_file throws when the target exists, so a name can be placed only once in
  // a folder.
  fs::copy_file(made, target);
  return true;
}

std::string ReadText(const fs::path& file) {
  // A file that cannot be opened reads as empty text, the same as an empty file.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end = list.find('\0'); end != std::string::npos;
       start = end + 1, end = list.find('\0', start)) {
    names.push_back(list.substr(start, end - start));
  }
  // "a\0b\0" gives two names and ends with start at 4, the list's size; "a\0b" gives only "a" and
  // stops at 2 of 3, which fails here. An empty list passes with no names.
  EXPECT_EQ(start, list.size()) << "the list does not end with a NUL";
  return names;
}

std::string NulSeparated(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    // Appended as a char: the literal "\0" would count as an empty string and add no separator.
    list += name + '\0';
  }
  return list;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RecipeBlocks() {
  std::vector<std::string> blocks;
  bool inside = false;
  bool fence = false;
  for (const std::string& line : Lines(ReadText(STILLGRAB_README))) {
    // A "### " subheading does not match and stays inside the section. The test comes before the
    // fence's, so a block's own line must not start with "## ".
    if (line.rfind("## ", 0) == 0) {
      inside = line == kSection;
      continue;
    }
    if (!inside) {
      continue;
    }
    if (fence && line.rfind("```", 0) == 0) {
      fence = false;
    } else if (fence) {
      // Only "```bash" opens a block, so the lines of other fences fall through and are dropped.
      blocks.back() += line + "\n";
    } else if (line == "```bash") {
      fence = true;
      blocks.emplace_back();
    }
  }
  return blocks;
}

std::string RecipeBlockWith(const std::string& words) {
  std::vector<std::string> found;
  for (const std::string& block : RecipeBlocks()) {
    if (block.find(words) != std::string::npos) {
      found.push_back(block);
    }
  }
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " blocks of README.md's batch section hold " << words;
    return {};
  }
  return found.front();
}

fs::path WriteBlockScript(const fs::path& folder, const std::string& block,
                          const std::string& preamble) {
  const fs::path script = folder / ".block.sh";
  // If cd fails the script exits at once, so the block cannot write into another folder. The
  // single quotes need paths without a quote of their own, while $PATH is left for bash to expand.
  std::ofstream(script) << "cd '" << folder.string() << "' || exit 99\n"
                        << "export PATH='" << fs::path(STILLGRAB_SHOT_BINARY).parent_path().string()
                        << "':\"$PATH\"\n"
                        << preamble << block;
  return script;
}

pid_t StartInGroup(const fs::path& script, const std::string& out, const std::string& err) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id as well, which is what lets callers signal the
  // whole group with kill(-pid, ...).
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string path = script.string();
  char bash[] = "bash";
  char* argv[] = {bash, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/bin/bash", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

test_support::RunResult RunBlock(const fs::path& folder, const std::string& block,
                                 const std::string& preamble, std::chrono::seconds bound) {
  test_support::RunResult result;
  const fs::path script = WriteBlockScript(folder, block, preamble);
  // The output goes to a directory apart from `folder`, so the capture files never mix with what
  // the block makes.
  test_support::ScratchDir capture;
  const std::string out = capture / "stdout";
  const std::string err = capture / "stderr";
  const pid_t pid = StartInGroup(script, out, err);
  if (pid < 0) {
    ADD_FAILURE() << "bash could not be started";
    fs::remove(script);
    return result;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Not reaped yet, so the group's id is still this run's own.
      result.timed_out = true;
      kill(-pid, SIGKILL);
      // Reaps the killed shell and fills status, so a timed-out run normally carries SIGKILL in
      // result.signal too.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.out = ReadText(out);
  result.err = ReadText(err);
  fs::remove(script);
  return result;
}

std::map<int, LoggedJob> JobsInLog(const fs::path& log) {
  std::map<int, LoggedJob> jobs;
  const std::vector<std::string> lines = Lines(ReadText(log));
  for (std::size_t i = 1; i < lines.size(); ++i) {  // after the header
    std::istringstream fields(lines[i]);
    std::string start, runtime, send, receive;
    int seq = 0;
    LoggedJob job;
    // Reads the first seven columns and ignores the rest of the line, so spaces in the logged
    // command do no harm.
    fields >> seq >> job.host >> start >> runtime >> send >> receive >> job.exit_value;
    EXPECT_EQ(jobs.count(seq), 0u) << "job " << seq << " is in the log twice:\n" << lines[i];
    jobs[seq] = job;
  }
  return jobs;
}

}  // namespace batch_recipe
