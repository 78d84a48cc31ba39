// Writing a file so that it replaces its target whole or not at all.
#pragma once

#include <string>

#include "gdiplus/byte_sink.h"

namespace platform::gdiplus {

// A new file written under a fresh name in the target's folder and renamed
// over the target only once complete: the target holds either the whole new
// file or what it held before. Anything short of a successful Commit removes
// the temporary file again, so a failure leaves nothing behind.
class ReplacingFile final : public ByteSink {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();

  // Creates the temporary file (exclusively: never an existing one) beside
  // `target`, with the permissions a newly created file gets; when a regular
  // file is at `target`, with that file's permission bits instead (and, when
  // running as root, its owner and group). AccessDenied,
  // without creating anything, when something other than a writable regular
  // file or a symbolic link is at `target` (a folder, FIFO, socket, device or
  // read-only file); `target` itself is never opened. Ok, or the failure of
  // creating it (a missing folder, refused access, ...). Throws
  // std::bad_alloc, leaving nothing behind.
  Status Open(const std::string& target);

  Status Write(const BYTE* data, std::size_t size) override;

  // Flushes the file to disk and renames it over the target, replacing an
  // existing file or symbolic link (the link itself, not what it points at).
  // AccessDenied when the target has meanwhile become something Open would
  // refuse. Ok once the target holds the new file; a failure status
  // (including that of an earlier Write) when it was left untouched. Throws
  // std::bad_alloc only before the target is touched.
  Status Commit();

 private:
  // Closes and removes the temporary file, if there is one.
  void Discard();
  // Removes what exists and gives the status of the failure in errno.
  Status FailWithErrno();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  Status failure_ = Ok;  // the first failed Write; no later Write is tried
};

}  // namespace platform::gdiplus
