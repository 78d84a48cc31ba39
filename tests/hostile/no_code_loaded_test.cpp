// A file cannot make the tool load code. An MPEG-TS service name may select
// a character table that the C library converts through a module it loads
// from disk (gconv); the lean FFmpeg has no such conversion, and the process
// that reads the file may open nothing at all. Watched with strace, the run
// opens no converter module or cache, yet still makes its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crafted/bombs.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

const fs::path kStrace = "/usr/bin/strace";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NoCodeLoaded, AServiceNameInAForeignCharacterTableLoadsNoConverter) {
  ASSERT_TRUE(fs::exists(kStrace)) << "scripts/install-deps installs strace";
  const ScratchDir scratch;
  const crafted::CraftedFile video = crafted::ServiceNameInTurkish(scratch.path());
  const fs::path picture = scratch / "picture.jpg";
  const fs::path log = scratch / "opens.log";
  // bash's exec -a gives the tool its video as token 0, as callers do.
  // LeakSanitizer cannot work under a tracer: the sanitizer builds' tool is
  // told not to try.
  const test_support::RunResult run = test_support::RunAsCaller(
      kStrace,
      {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log.string(), "-e",
       "trace=execve,open,openat,openat2", "--", "/bin/bash", "-c",
       "exec -a \"$0\" \"$1\" \"$2\" \"$3\"", video.file.string(),
       test_support::StillgrabBinary().string(), picture.string(), std::to_string(video.seconds)});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string opens = ReadAll(log);
  ASSERT_NE(opens.find(video.file.filename().string()), std::string::npos)
      << "strace saw no open of the video:\n"
      << opens;
  // What the shell opened for itself before it became the tool is not the
  // tool's doing.
  const std::size_t tool_starts =
      opens.find("execve(\"" + test_support::StillgrabBinary().string());
  ASSERT_NE(tool_starts, std::string::npos) << opens;
  std::istringstream lines(opens.substr(tool_starts));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("gconv") != std::string::npos) {
      EXPECT_NE(line.find("EPERM"), std::string::npos) << "opened: " << line;
    }
  }
  EXPECT_TRUE(test_support::ReadJpegFile(picture).has_value());
}

}  // namespace
