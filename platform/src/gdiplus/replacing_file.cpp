#include "gdiplus/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "gdiplus/errno_status.h"
#include "gdiplus/output_target.h"
#include "gdiplus/temporary_name.h"

namespace platform::gdiplus {

namespace {

// A fresh random part per attempt; a clash with an existing name is tried
// again this many times before the save gives up.
constexpr int kMaxNameAttempts = 16;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file
// What a replacing file takes over of the mode it replaces: the permissions,
// never the set-user-ID, set-group-ID or sticky bits.
constexpr mode_t kKeptModeBits = 0777;

// The name under which /proc shows one of this process's descriptors, which
// linkat(2) can follow to give an unnamed file a name.
std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Callers set the mode of a picture they replace on purpose (a picture kept
// from other users, shared with a group): the new file takes it over, and
// when running as root, who alone may give a file away, its owner and group
// too. Before anything is written, so the new file is never more open than
// the old one. A regular file only. Best effort: a file system that keeps no
// modes still gets the picture.
void TakeOverOwnership(int folder, const std::string& target, int fd) {
  struct stat replaced {};
  if (fstatat(folder, target.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(replaced.st_mode)) {
    return;
  }
  if (geteuid() == 0) {
    // Before the mode: giving a file away clears bits the mode then sets.
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      // The picture stays root's, with the old mode: no more open than before.
    }
  }
  (void)fchmod(fd, replaced.st_mode & kKeptModeBits);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  Discard();
}

Status ReplacingFile::Open(UniqueFd folder, const std::string& name) {
  Discard();
  folder_ = std::move(folder);
  target_ = name;
  failure_ = Ok;
  if (!MayReplaceEntry(folder_.get(), target_.c_str())) {
    return StatusFromErrno(EACCES);
  }
  Status status = Ok;
  if (naming_ == TemporaryNaming::kUnnamedWherePossible && OpenUnnamed(&status)) {
    return status;
  }
  return OpenNamed();
}

bool ReplacingFile::OpenUnnamed(Status* status) {
  UniqueFd fd(openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
  if (!fd.is_valid()) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return false;  // no unnamed files there (EISDIR: a kernel that predates them)
    }
    *status = StatusFromErrno(errno);
    return true;
  }
  // Naming it later takes /proc or the privilege to link any descriptor;
  // without either, the picture could be written and then not kept.
  std::array<char, PATH_MAX> seen{};
  if (geteuid() != 0 && readlink(ProcPathOf(fd.get()).c_str(), seen.data(), seen.size()) < 0) {
    return false;
  }
  fd_ = std::move(fd);
  unnamed_ = true;
  TakeOverOwnership(folder_.get(), target_, fd_.get());
  *status = Ok;
  return true;
}

Status ReplacingFile::OpenNamed() {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string candidate;
    if (!RandomTemporaryName(&candidate)) {
      return StatusFromErrno(errno);
    }
    // A signal between creating the file and arming its removal would leave
    // it behind.
    const TerminationDeferred deferred;
    const int fd = openat(folder_.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          kNewFileMode);
    if (fd >= 0) {
      // Moved, not copied: nothing may fail between creating the file and
      // knowing its name, or it could not be removed again.
      fd_.reset(fd);
      temporary_ = std::move(candidate);
      cleanup_.Arm(folder_.get(), temporary_);
      TakeOverOwnership(folder_.get(), target_, fd_.get());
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
  if (!fd_.is_valid()) {
    return failure_ = WrongState;
  }
  while (size > 0) {
    const ssize_t written = write(fd_.get(), data, size);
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
  if (!fd_.is_valid()) {
    return WrongState;
  }
  // Made before the file is put in place: once the target is replaced,
  // nothing may fail.
  if (fsync(fd_.get()) != 0) {
    return FailWithErrno();
  }
  if (unnamed_) {
    return CommitUnnamed();
  }
  // Closed by hand: a failed close may be the write's own failure.
  const int closed = close(fd_.release());
  if (closed != 0) {
    return FailWithErrno();
  }
  // Checked again at the last moment, as the target may have changed while
  // the picture was encoded. A process that may create entries in the folder
  // can still put a special or read-only file, or a link, at the name between
  // this check and the rename; the rename then takes that name, but it never
  // opens what was there, so no device or FIFO is written to or waited on,
  // and whoever can do that could remove the entry anyway. Under /dev only
  // root can.
  if (!MayReplaceEntry(folder_.get(), target_.c_str())) {
    Discard();
    return StatusFromErrno(EACCES);
  }
  {
    // The rename and forgetting the name go together: a signal that came
    // between them would remove the finished picture.
    const TerminationDeferred deferred;
    if (renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) {
      return FailWithErrno();
    }
    temporary_.clear();
    cleanup_.Disarm();
  }
  SyncFolder();
  return Ok;
}

Status ReplacingFile::CommitUnnamed() {
  if (!MayReplaceEntry(folder_.get(), target_.c_str())) {  // as for a named file
    Discard();
    return StatusFromErrno(EACCES);
  }
  {
    // The file has a name of its own only between the two steps below; no
    // termination signal may leave it there. SIGKILL can: see
    // leftover_sweep.h.
    const TerminationDeferred deferred;
    // Nothing at the target: the file takes the name in one step.
    if (!LinkUnnamed(target_)) {
      if (errno != EEXIST) {
        return FailWithErrno();
      }
      for (int attempt = 0; temporary_.empty(); ++attempt) {
        std::string name;
        if (attempt == kMaxNameAttempts || !RandomTemporaryName(&name)) {
          return FailWithErrno();
        }
        if (LinkUnnamed(name)) {
          temporary_ = std::move(name);
        } else if (errno != EEXIST) {
          return FailWithErrno();
        }
      }
      if (renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) {
        return FailWithErrno();  // removes the name just given
      }
      temporary_.clear();
    }
  }
  // The data is on disk already; closing a synced file loses nothing.
  fd_.reset();
  unnamed_ = false;
  SyncFolder();
  return Ok;
}

bool ReplacingFile::LinkUnnamed(const std::string& name) const {
  if (linkat(AT_FDCWD, ProcPathOf(fd_.get()).c_str(), folder_.get(), name.c_str(),
             AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  // Without /proc, a privileged process may name the descriptor itself.
  return linkat(fd_.get(), "", folder_.get(), name.c_str(), AT_EMPTY_PATH) == 0;
}

void ReplacingFile::SyncFolder() const {
  const UniqueFd fd(openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_valid()) {
    fsync(fd.get());
  }
}

Status ReplacingFile::FailWithErrno() {
  const int error = errno;
  Discard();
  return StatusFromErrno(error);
}

void ReplacingFile::Discard() {
  fd_.reset();  // an unnamed file goes with its last descriptor
  unnamed_ = false;
  if (!temporary_.empty()) {
    unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
  }
  cleanup_.Disarm();
}

}  // namespace platform::gdiplus
