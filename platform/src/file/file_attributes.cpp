#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t kAnyWritePermission = S_IWUSR | S_IWGRP | S_IWOTH;

// The platform's read-only attribute is a property of the file, not of who
// asks: a privileged process passes every access check, so the permission
// bits are looked at as well.
bool IsReadOnly(const char* path, const struct stat& status) {
  if ((status.st_mode & kAnyWritePermission) == 0) {
    return true;
  }
  // Also refused for read-only file systems and immutable files.
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
}

}  // namespace

DWORD GetFileAttributesA(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat status {};
  if (lstat(path, &status) != 0) {
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISLNK(status.st_mode)) {
    return FILE_ATTRIBUTE_REPARSE_POINT;
  }
  if (S_ISDIR(status.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY;
  }
  if (!S_ISREG(status.st_mode)) {
    return FILE_ATTRIBUTE_DEVICE;
  }
  return IsReadOnly(path, status) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}
