// The one local file a detector reads, opened in the tool's process and
// handed to each reader by its descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "platform/types.h"
#include "share/open_files.h"

namespace platform::broker {

// A regular file opened read-only by its exact path. Nothing else is ever
// opened on its behalf.
class LocalFile {
 public:
  // Opens path. S_OK; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing
  // file; HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for a path that runs
  // through a file as if it were a folder, or is too long; E_ACCESSDENIED for
  // a directory, any other file that is not regular (device, pipe, socket) or
  // one we may not read; E_OUTOFMEMORY; E_FAIL for the rest. Never blocks on
  // a pipe. The descriptor is never one of the standard streams, even when
  // the caller closed them.
  static HRESULT Open(const std::string& path, std::unique_ptr<LocalFile>* file);

  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // The file's size in bytes when it was opened.
  std::int64_t size() const { return size_; }

  // The descriptor, for handing to a process that reads the file; it stays
  // this object's.
  int descriptor() const { return descriptor_.get(); }

 private:
  LocalFile(UniqueFd descriptor, std::int64_t size)
      : descriptor_(std::move(descriptor)), size_(size), hold_(descriptor_.get()) {}

  UniqueFd descriptor_;
  std::int64_t size_;
  // While the detector reads the file, the platform writes nothing over it.
  ReadHold hold_;
};

}  // namespace platform::broker
