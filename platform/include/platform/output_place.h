// Where a picture saved to a path goes, as the save itself finds it: the
// entry the path names or, when that is a symbolic link, what the links lead
// to. For a program that checks the place before it makes the picture.
#pragma once

#include <sys/types.h>

namespace platform {

enum class OutputPlaceKind {
  kNewFile,       // nothing there yet: the picture becomes a new file in that folder
  kFile,          // a regular file this process may write: replaced whole by the picture
  kPipe,          // a FIFO or a pipe: the picture is written through it
  kReadOnlyFile,  // a regular file nobody may write, or this process may not: kept
  kFolder,        // kept
  kOther,         // a device, a socket, or a file no path names (a deleted one): kept
  // A symbolic link or FIFO that a user other than this process's and the
  // folder's owner put in a sticky folder anyone may write (as /tmp): kept,
  // as the kernel's protected_symlinks and protected_fifos rules keep them.
  kNotFollowed,
  kTooManyLinks,  // more links in a row than the kernel follows
  kUnreachable,   // a folder on the way is missing, not a folder, or may not be searched
};

struct OutputPlace {
  OutputPlaceKind kind = OutputPlaceKind::kUnreachable;
  // For kUnreachable, the system's error number (ENOENT, ENOTDIR, EACCES...).
  int error = 0;
  // Whether this process may create files in the folder where the picture
  // would be made (kNewFile, kFile, kReadOnlyFile).
  bool folder_writable = false;
  // Of the file itself, for kFile, kReadOnlyFile and kPipe.
  dev_t device = 0;
  ino_t inode = 0;
};

// Follows `path` (the file system's bytes) exactly as a save to it would.
// Opens nothing for reading or writing (a FIFO or device is never opened)
// and changes nothing. Never fails: memory running out gives
// kUnreachable with ENOMEM.
OutputPlace ExamineOutputPlace(const char* path);

}  // namespace platform
