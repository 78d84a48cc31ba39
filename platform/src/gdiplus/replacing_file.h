// Writing a file so that it replaces its target whole or not at all.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "gdiplus/byte_sink.h"
#include "gdiplus/termination_cleanup.h"

namespace platform::gdiplus {

// How the file is kept until it is complete.
enum class TemporaryNaming {
  // As an unnamed file in the target's folder (O_TMPFILE), which is given a
  // name only once complete: a process killed while writing, even by
  // SIGKILL, leaves nothing behind. A folder whose file system has no
  // unnamed files, or where this process could not name one later (no
  // /proc, not privileged), gets a named file instead.
  kUnnamedWherePossible,
  // Under a fresh hidden name, which a termination signal removes
  // (termination_cleanup.h); SIGKILL leaves it behind.
  kNamed,
};

// A new file written in the target's folder and put in the target's place
// only once complete: the target holds either the whole new file or what it
// held before. Anything short of a successful Commit removes the temporary
// file again, so a failure leaves nothing behind.
class ReplacingFile final : public ByteSink {
 public:
  explicit ReplacingFile(TemporaryNaming naming = TemporaryNaming::kUnnamedWherePossible)
      : naming_(naming) {}
  ~ReplacingFile();

  // Creates the temporary file (unnamed, or exclusively under a new name:
  // never an existing one) beside `target`, with the permissions a newly created file gets; when a
  // regular file is at `target`, with that file's permission bits instead (and, when running as
  // root, its owner and group). AccessDenied, without creating anything, when something other than
  // a writable regular file or a symbolic link is at `target` (a folder, FIFO, socket, device or
  // read-only file); `target` itself is never opened. Ok, or the failure of
  // creating it (a missing folder, refused access, ...). Throws
  // std::bad_alloc, leaving nothing behind.
  Status Open(const std::string& target);

  Status Write(const BYTE* data, std::size_t size) override;

  // Flushes the file to disk and puts it in the target's place, replacing an
  // existing file or symbolic link (the link itself, not what it points at).
  // AccessDenied when the target has meanwhile become something Open would
  // refuse. Ok once the target holds the new file; a failure status
  // (including that of an earlier Write) when it was left untouched. Throws
  // std::bad_alloc only before the target is touched.
  Status Commit();

 private:
  // Opens an unnamed file in `folder` when its file system has them and this
  // process can name it later. False when the named kind must be used;
  // otherwise *status is the outcome.
  bool OpenUnnamed(const std::string& folder, Status* status);
  Status OpenNamed(const std::string& folder);
  // Gives the complete unnamed file the target's name.
  Status CommitUnnamed();
  // Gives the unnamed file the name `path`; errno says why not.
  bool LinkUnnamed(const std::string& path) const;
  // Closes and removes the temporary file, if there is one.
  void Discard();
  // Removes what exists and gives the status of the failure in errno.
  Status FailWithErrno();

  std::string target_;
  TemporaryNaming naming_;
  std::string temporary_;  // empty for an unnamed file
  bool unnamed_ = false;
  TerminationCleanup cleanup_;  // armed for a named file
  UniqueFd fd_;
  Status failure_ = Ok;  // the first failed Write; no later Write is tried
};

}  // namespace platform::gdiplus
