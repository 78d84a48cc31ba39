#include "broker/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/system_error_status.h"

namespace platform::broker {

HRESULT LocalFile::Open(const std::string& path, std::unique_ptr<LocalFile>* file) {
  file->reset();
  // O_NONBLOCK so that a named pipe cannot hold the open until a writer
  // comes; it is refused below anyway, and regular files ignore the flag.
  UniqueFd descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!descriptor.is_valid()) {
    return StatusFromSystemError(errno);
  }
  // A caller may start the tool with a standard stream closed, and the file
  // then takes its number; the reader puts /dev/null over the standard
  // streams, so the file moves above them.
  if (descriptor.get() <= STDERR_FILENO) {
    UniqueFd moved(::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.is_valid()) {
      return StatusFromSystemError(errno);
    }
    descriptor = std::move(moved);
  }
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) {
    return StatusFromSystemError(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return StatusFromSystemError(EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    return StatusFromSystemError(EACCES);
  }
  file->reset(new (std::nothrow) LocalFile(std::move(descriptor), status.st_size));
  return *file == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace platform::broker
