// A file opened by an allowed demuxer, in this process: the reader's, or a
// fuzzing target's.
#pragma once

#include <memory>

#include "platform/types.h"
#include "reader/av_handles.h"
#include "reader/file_source.h"

namespace platform::reader {

class DemuxedFile {
 public:
  // Recognises the format of `file` (which must outlive the result) and
  // reads its streams' parameters, with the restrictions of
  // demuxer_policy.h: only that file is ever read, and only by an allowed
  // demuxer, and probing decodes no picture beyond the engine's size bounds.
  // Statuses: HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for an empty file,
  // VFW_E_UNKNOWN_FILE_TYPE for a file that no allowed demuxer recognises
  // with confidence, VFW_E_INVALID_FILE_FORMAT for a recognised file that is
  // broken, E_OUTOFMEMORY, E_FAIL for other errors (reading). On failure
  // *opened is null.
  static HRESULT Open(FileSource& file, std::unique_ptr<DemuxedFile>* opened);

  DemuxedFile(const DemuxedFile&) = delete;
  DemuxedFile& operator=(const DemuxedFile&) = delete;

  AVFormatContext& format() const { return *format_; }

 private:
  DemuxedFile() = default;

  // Declared in the order of opening, so destroyed in reverse: the demuxer
  // goes before the I/O it reads through.
  IoContextPtr io_;
  FormatContextPtr format_;
};

}  // namespace platform::reader
