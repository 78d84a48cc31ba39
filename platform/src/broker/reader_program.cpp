#include "broker/reader_program.h"

#include <linux/limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace platform::broker {

namespace {

// What the kernel appends to /proc/self/exe once the program's file is gone
// (replaced by an upgrade while it runs): no longer a path.
constexpr std::string_view kDeletedMark = " (deleted)";

// This program's own absolute path with its links resolved, or empty.
std::string OwnPath() {
  char resolved[PATH_MAX + 1];
  const ssize_t length = ::readlink("/proc/self/exe", resolved, PATH_MAX);
  if (length > 0 && resolved[0] == '/') {
    const std::string_view path(resolved, static_cast<std::size_t>(length));
    if (!path.ends_with(kDeletedMark)) {
      return std::string(path);
    }
  }
  // The name the program was started under, as the caller gave it to
  // execve: relative to the folder it was started in, which the tool never
  // leaves.
  const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started_as == nullptr || started_as[0] == '\0') {
    return {};
  }
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(started_as, nullptr),
                                                         &std::free);
  return real == nullptr ? std::string() : std::string(real.get());
}

bool IsProgram(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string Locate() {
  const std::string own = OwnPath();
  const std::size_t slash = own.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  const std::string folder = own.substr(0, slash + 1);
  for (const std::string& candidate :
       {folder + kReaderProgramName, folder + STILLGRAB_READER_FROM_BINDIR}) {
    if (IsProgram(candidate)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

HRESULT FindReaderProgram(std::string* path) {
  try {
    // Once per process: the program's place does not change while it runs.
    static const std::string found = Locate();
    if (found.empty()) {
      return E_FAIL;
    }
    *path = found;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace platform::broker
