#include "gdiplus/replacing_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "gdiplus/errno_status.h"
#include "platform/file_attributes.h"

namespace platform::gdiplus {

namespace {

// A fresh random part per attempt; a clash with an existing name is tried
// again this many times before the save gives up.
constexpr int kMaxNameAttempts = 16;
constexpr std::size_t kRandomBytes = 8;
constexpr char kTemporaryPrefix[] = ".imaging-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file
// What a replacing file takes over of the mode it replaces: the permissions,
// never the set-user-ID, set-group-ID or sticky bits.
constexpr mode_t kKeptModeBits = 0777;

// The folder part of the path, with its final slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A hidden name that nobody can guess ahead of the save. Fails only when the
// system has no random bytes to give; errno says why.
bool RandomName(std::string* name) {
  std::array<unsigned char, kRandomBytes> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return false;
  }
  constexpr char kHex[] = "0123456789abcdef";
  *name = kTemporaryPrefix;
  for (unsigned char byte : random) {
    name->push_back(kHex[byte >> 4]);
    name->push_back(kHex[byte & 0x0F]);
  }
  *name += kTemporarySuffix;
  return true;
}

// Makes the rename itself durable. Its failure is not the save's: the target
// already holds the complete new file.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Whether the entry at the path may give way to the new file. Nothing there,
// or a regular file that may be written, is replaced. A folder, a FIFO, a
// socket or a device is not a picture's place, and replacing a device node
// such as /dev/null would break the system for everyone; a read-only file is
// refused as the platform refuses to overwrite one. A symbolic link is
// replaced itself and never written through, whatever it points at (a
// read-only file included): its target is not touched, so what the link
// points at cannot be used to make the save write somewhere else, and the
// link is the caller's entry in a folder the caller may write.
bool MayReplace(const std::string& target) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return true;  // nothing there; any other trouble is the creation's or the rename's to report
  }
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) == 0;
}

// Callers set the mode of a picture they replace on purpose (a picture kept
// from other users, shared with a group): the new file takes it over, and
// when running as root, who alone may give a file away, its owner and group
// too. Before anything is written, so the new file is never more open than
// the old one. A regular file only: a symbolic link is replaced itself, and
// its mode means nothing. Best effort: a file system that keeps no modes
// still gets the picture.
void TakeOverOwnership(const std::string& target, int fd) {
  struct stat replaced {};
  if (lstat(target.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) {
    return;
  }
  if (geteuid() == 0) {
    // Before the mode: giving a file away clears bits the mode then sets.
    (void)fchown(fd, replaced.st_uid, replaced.st_gid);
  }
  (void)fchmod(fd, replaced.st_mode & kKeptModeBits);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  Discard();
}

Status ReplacingFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  failure_ = Ok;
  if (!MayReplace(target)) {
    return StatusFromErrno(EACCES);
  }
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name;
    if (!RandomName(&name)) {
      return StatusFromErrno(errno);
    }
    std::string candidate = folder + name;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      // Moved, not copied: nothing may fail between creating the file and
      // knowing its name, or it could not be removed again.
      fd_ = fd;
      temporary_ = std::move(candidate);
      TakeOverOwnership(target, fd_);
      return Ok;
    }
    if (errno != EEXIST) {
      return StatusFromErrno(errno);
    }
  }
  return StatusFromErrno(EEXIST);
}

Status ReplacingFile::Write(const BYTE* data, std::size_t size) {
  if (failure_ != Ok) {
    return failure_;
  }
  if (fd_ < 0) {
    return failure_ = WrongState;
  }
  while (size > 0) {
    const ssize_t written = write(fd_, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return failure_ = StatusFromErrno(errno);
    }
    if (written == 0) {
      return failure_ = Win32Error;  // a file that takes no bytes cannot hold the image
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return Ok;
}

Status ReplacingFile::Commit() {
  if (failure_ != Ok) {
    Discard();
    return failure_;
  }
  if (fd_ < 0) {
    return WrongState;
  }
  // Made before the rename: once the target is replaced, nothing may fail.
  const std::string folder = FolderOf(target_);
  if (fsync(fd_) != 0) {
    return FailWithErrno();
  }
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    return FailWithErrno();
  }
  // Checked again at the last moment, as the target may have changed while
  // the picture was encoded. A process that may create entries in the folder
  // can still put a special or read-only file at the name between this check and the
  // rename; the rename then takes that name, but it never opens what was
  // there, so no device or FIFO is written to or waited on, and whoever can
  // do that could remove the entry anyway. Under /dev only root can.
  if (!MayReplace(target_)) {
    Discard();
    return StatusFromErrno(EACCES);
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return FailWithErrno();
  }
  temporary_.clear();
  SyncFolder(folder);
  return Ok;
}

Status ReplacingFile::FailWithErrno() {
  const int error = errno;
  Discard();
  return StatusFromErrno(error);
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace platform::gdiplus
