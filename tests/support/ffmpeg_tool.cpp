/*
 * Runs ffmpeg, found on PATH, and keeps the files generated for tests in a folder that parallel
 * test processes share. CachedFixture returns a file that is already there; otherwise make writes
 * one under a name holding this process's id, and PublishFixture gives it the final name. No lock
 * is taken: two processes may both make the same fixture, and the first to publish wins.
 */
#include "support/ffmpeg_tool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/run_as_caller.h"

extern char** environ;

namespace test_support {

bool RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> tokens = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-y"};
  tokens.insert(tokens.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(tokens);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path FixtureCacheDir() {
  std::filesystem::path dir = STILLGRAB_FIXTURE_CACHE;
  std::filesystem::create_directories(dir);
  return dir;
}

bool PublishFixture(const std::filesystem::path& temporary, const std::filesystem::path& file) {
  // link fails with EEXIST where rename would replace the file, so the first one published stays;
  // the loser counts as named, too.
  const bool named = ::link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST;
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return named;
}

std::filesystem::path CachedFixture(const std::string& name,
                                    const std::function<bool(const std::filesystem::path&)>& make) {
  const std::filesystem::path path = FixtureCacheDir() / name;
  if (std::filesystem::exists(path)) {
    return path;
  }
  // Keep the extension: ffmpeg picks the container from it.
  const std::filesystem::path partial =
      FixtureCacheDir() / ("partial-" + std::to_string(getpid()) + "-" + name);
  if (!make(partial)) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return {};
  }
  return PublishFixture(partial, path) ? path : std::filesystem::path{};
}

}  // namespace test_support
