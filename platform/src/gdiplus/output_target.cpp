#include "gdiplus/output_target.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

namespace platform::gdiplus {

namespace {

constexpr mode_t kAnyWritePermission = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kSharedFolder = S_ISVTX | S_IWOTH;

struct SplitPath {
  std::string folder;  // "." for a bare name
  std::string name;    // empty when the path ends in a slash
};

SplitPath Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A name that stands for a folder, not an entry in one.
bool NamesAFolder(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

OutputTarget Unreachable(int error) {
  OutputTarget target;
  target.kind = OutputPlaceKind::kUnreachable;
  target.error = error;
  return target;
}

// Points `target` at the entry `path` names, relative to `base`: its folder
// opened, its name kept. False, with `target` saying what was found instead,
// when the path names a folder or the folder cannot be reached.
bool Aim(int base, const std::string& path, OutputTarget* target) {
  SplitPath split = Split(path);
  if (NamesAFolder(split.name)) {
    const UniqueFd folder(openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_valid()) {
      *target = Unreachable(errno);
      return false;
    }
    *target = OutputTarget{};
    target->kind = OutputPlaceKind::kFolder;
    return false;
  }
  UniqueFd folder(openat(base, split.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_valid()) {
    *target = Unreachable(errno);
    return false;
  }
  target->folder = std::move(folder);
  target->name = std::move(split.name);
  return true;
}

// The kernel's protected_symlinks and protected_fifos rule for an entry
// owned by `owner` in `folder`: in a sticky folder anyone may write, only
// this process's own entries and the folder owner's are trusted. A folder
// that cannot be examined is taken for such a folder.
bool Trusted(int folder, uid_t owner) {
  struct stat status {};
  if (fstat(folder, &status) != 0) {
    return false;
  }
  // The file-system user is the effective one: this process never sets it
  // apart.
  return (status.st_mode & kSharedFolder) != kSharedFolder || owner == geteuid() ||
         owner == status.st_uid;
}

bool OnProc(int folder) {
  struct statfs about {};
  return fstatfs(folder, &about) == 0 && about.f_type == PROC_SUPER_MAGIC;
}

std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The text of the link `name` in `folder`; false, with errno, when it cannot
// be read or does not fit a path.
bool ReadLink(int folder, const std::string& name, std::string* text) {
  text->assign(PATH_MAX, '\0');
  const ssize_t length = readlinkat(folder, name.c_str(), text->data(), text->size());
  if (length < 0) {
    return false;
  }
  if (static_cast<std::size_t>(length) == text->size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (length == 0) {
    errno = ENOENT;
    return false;
  }
  text->resize(static_cast<std::size_t>(length));
  return true;
}

// Follows a link of the kernel's own under /proc, which may stand for a
// pipe or a file no path names, so it is followed by opening it, not by
// reading it. True when it led to a regular file that its path still names:
// `target` is then aimed at that entry. Otherwise `target` is the outcome.
bool FollowKernelLink(OutputTarget* target) {
  UniqueFd object(openat(target->folder.get(), target->name.c_str(), O_PATH | O_CLOEXEC));
  struct stat status {};
  if (!object.is_valid() || fstat(object.get(), &status) != 0) {
    *target = Unreachable(errno);
    return false;
  }
  if (S_ISFIFO(status.st_mode)) {
    target->kind = OutputPlaceKind::kPipe;
    target->folder.reset();
    target->name.clear();
    target->pipe = std::move(object);
    target->status = status;
    return false;
  }
  target->status = status;
  if (S_ISDIR(status.st_mode)) {
    target->kind = OutputPlaceKind::kFolder;
    return false;
  }
  target->kind = OutputPlaceKind::kOther;
  std::string path;
  if (!S_ISREG(status.st_mode) || !ReadLink(AT_FDCWD, ProcPathOf(object.get()), &path) ||
      path.front() != '/') {
    return false;
  }
  // The path the kernel gives is where the file was found; a file since
  // deleted, renamed or out of this process's view is not the one there.
  OutputTarget there;
  struct stat named {};
  if (!Aim(AT_FDCWD, path, &there) ||
      fstatat(there.folder.get(), there.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
    return false;
  }
  *target = std::move(there);
  return true;
}

// Fills in what the entry found at the end of the links is.
void Classify(const struct stat& status, OutputTarget* target) {
  target->status = status;
  if (S_ISREG(status.st_mode)) {
    target->kind = MayReplaceEntry(target->folder.get(), target->name.c_str())
                       ? OutputPlaceKind::kFile
                       : OutputPlaceKind::kReadOnlyFile;
  } else if (S_ISDIR(status.st_mode)) {
    target->kind = OutputPlaceKind::kFolder;
  } else if (!S_ISFIFO(status.st_mode)) {
    target->kind = OutputPlaceKind::kOther;
  } else if (!Trusted(target->folder.get(), status.st_uid)) {
    target->kind = OutputPlaceKind::kNotFollowed;
  } else {
    // Held by a descriptor from here on, so that what is written to later is
    // this FIFO, whatever takes its name meanwhile.
    UniqueFd pipe(
        openat(target->folder.get(), target->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    const bool same = pipe.is_valid() && fstat(pipe.get(), &held) == 0 &&
                      held.st_dev == status.st_dev && held.st_ino == status.st_ino;
    target->kind = same ? OutputPlaceKind::kPipe : OutputPlaceKind::kOther;
    target->pipe = std::move(pipe);
  }
}

}  // namespace

OutputTarget ResolveOutput(const std::string& path) {
  OutputTarget target;
  if (!Aim(AT_FDCWD, path, &target)) {
    return target;
  }
  for (int hops = 0;;) {
    struct stat status {};
    if (fstatat(target.folder.get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        return Unreachable(errno);
      }
      target.kind = OutputPlaceKind::kNewFile;
      return target;
    }
    if (!S_ISLNK(status.st_mode)) {
      Classify(status, &target);
      return target;
    }
    target.status = status;
    if (++hops > kMaxLinkHops) {
      target.kind = OutputPlaceKind::kTooManyLinks;
      return target;
    }
    if (!Trusted(target.folder.get(), status.st_uid)) {
      target.kind = OutputPlaceKind::kNotFollowed;
      return target;
    }
    if (OnProc(target.folder.get())) {
      if (!FollowKernelLink(&target)) {
        return target;
      }
      continue;
    }
    std::string text;
    if (!ReadLink(target.folder.get(), target.name, &text)) {
      return Unreachable(errno);
    }
    // Relative to the link's own folder, as the kernel reads it.
    const UniqueFd link_folder = std::move(target.folder);
    if (!Aim(link_folder.get(), text, &target)) {
      return target;
    }
  }
}

bool MayReplaceEntry(int folder, const char* name) {
  struct stat status {};
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;  // any other trouble is the creation's or the rename's to report
  }
  // A privileged process passes every access check, so the permission bits
  // count as well: a file nobody may write is kept, as the platform keeps a
  // read-only file. The access check also answers for read-only file systems
  // and immutable files.
  return S_ISREG(status.st_mode) && (status.st_mode & kAnyWritePermission) != 0 &&
         faccessat(folder, name, W_OK, AT_EACCESS) == 0;
}

}  // namespace platform::gdiplus
