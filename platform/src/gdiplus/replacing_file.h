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
  // SIGKILL, leaves nothing behind. To replace an existing file it takes a
  // hidden name for the instant between its link and the rename, where only
  // SIGKILL can leave it (leftover_sweep.h). A folder whose file system has
  // no unnamed files, or where this process could not name one later (no
  // /proc, not privileged), gets a named file instead.
  kUnnamedWherePossible,
  // Under a fresh hidden name, which a termination signal removes
  // (termination_cleanup.h); SIGKILL leaves it behind (leftover_sweep.h).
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

  // Creates the temporary file in `folder` (a descriptor of it; O_PATH will
  // do), to replace the entry `name` there: unnamed, or exclusively under a
  // new name, never an existing one. It has the permissions a newly created
  // file gets; when a regular file is at `name`, that file's permission bits
  // instead (and, when running as root, its owner and group). AccessDenied,
  // without creating anything, when the entry may not give way
  // (MayReplaceEntry in output_target.h: a symbolic link, folder, FIFO,
  // socket, device or read-only file); the entry itself is never opened. Ok,
  // or the failure of creating it (refused access, a full disk...). Throws
  // std::bad_alloc, leaving nothing behind.
  Status Open(UniqueFd folder, const std::string& name);

  Status Write(const BYTE* data, std::size_t size) override;

  // Flushes the file to disk and puts it in the entry's place, replacing an
  // existing file. AccessDenied when the entry has meanwhile become
  // something Open would refuse. Ok once the entry holds the new file; a
  // failure status (including that of an earlier Write) when it was left
  // untouched. Throws std::bad_alloc only before the entry is touched.
  Status Commit();

  // The folder given to Open, kept until the object goes; -1 before Open.
  int folder() const { return folder_.get(); }

 private:
  // Opens an unnamed file in the folder when its file system has them and
  // this process can name it later. False when the named kind must be used;
  // otherwise *status is the outcome.
  bool OpenUnnamed(Status* status);
  Status OpenNamed();
  // Gives the complete unnamed file the target's name.
  Status CommitUnnamed();
  // Gives the unnamed file the name `name` in the folder; errno says why not.
  bool LinkUnnamed(const std::string& name) const;
  // Makes the rename durable. Its failure is not the save's: the target
  // already holds the complete new file.
  void SyncFolder() const;
  // Closes and removes the temporary file, if there is one.
  void Discard();
  // Removes what exists and gives the status of the failure in errno.
  Status FailWithErrno();

  UniqueFd folder_;
  std::string target_;  // the entry's name in the folder
  TemporaryNaming naming_;
  std::string temporary_;  // its name in the folder; empty for an unnamed file
  bool unnamed_ = false;
  TerminationCleanup cleanup_;  // armed for a named file
  UniqueFd fd_;
  Status failure_ = Ok;  // the first failed Write; no later Write is tried
};

}  // namespace platform::gdiplus
