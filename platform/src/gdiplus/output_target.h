// Finding what a save to a path writes: the entry the path names, or what
// the symbolic links there lead to. A link itself is never the output.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/unique_fd.h"
#include "platform/output_place.h"

namespace platform::gdiplus {

// The most links followed one after another, as the kernel bounds a path's
// links before it answers ELOOP.
inline constexpr int kMaxLinkHops = 40;

struct OutputTarget {
  OutputPlaceKind kind = OutputPlaceKind::kUnreachable;
  // The folder that holds `name`, reached without an O_PATH descriptor's
  // rights to read or write it: for kNewFile, kFile, kReadOnlyFile, and a
  // FIFO that has a name.
  UniqueFd folder;
  std::string name;
  // The FIFO or pipe itself, as an O_PATH descriptor (not open for writing),
  // for kPipe.
  UniqueFd pipe;
  // What is there, for every kind but kNewFile and kUnreachable.
  struct stat status {};
  int error = 0;  // for kUnreachable
};

// Follows `path` to what a save writes. Each symbolic link on the way (the
// path's last entry, and each link that entry leads to) is followed only as
// the kernel's protected_symlinks rule allows, whatever that setting is on
// this system: a link in a sticky folder anyone may write is followed only
// when it belongs to this process's user or to the folder's owner; otherwise
// kNotFollowed. A FIFO there is judged by the same rule (the kernel's
// protected_fifos). Links in the folders of a path are the kernel's to follow.
// The kernel's own links under /proc (/proc/self/fd/1, which /dev/stdout
// names) are followed by the kernel to what they stand for: a pipe is
// kPipe; a regular file is the file at its path when that path still names
// it, otherwise kOther. More than kMaxLinkHops links give kTooManyLinks.
// Opens nothing for reading or writing. Throws std::bad_alloc.
OutputTarget ResolveOutput(const std::string& path);

// Whether the entry `name` in `folder` may give way to a new file: nothing
// is there, or a regular file this process may write. A link, FIFO, device,
// socket, folder or read-only file may not.
bool MayReplaceEntry(int folder, const char* name);

}  // namespace platform::gdiplus
