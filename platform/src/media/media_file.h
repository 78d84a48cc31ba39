// A media file opened for the detector: the local file, FFmpeg's I/O on it
// and the demuxer, shared by the detector and the graphs built on it so that
// either may be released first.
#pragma once

#include <memory>
#include <string>

#include "media/av_handles.h"
#include "media/local_file.h"
#include "platform/types.h"

namespace platform::media {

class MediaFile {
 public:
  // Opens the local file at path and reads its streams' parameters, with
  // the restrictions of demuxer_policy.h: only that file is ever read, and
  // only by an allowed demuxer. Statuses (through StatusFromAvError):
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file,
  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for a path that runs through a
  // file as if it were a folder, or is too long,
  // E_ACCESSDENIED for a directory or another file that is not regular, or
  // one we may not read, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for an empty
  // file, VFW_E_UNKNOWN_FILE_TYPE for a file that no allowed demuxer
  // recognises with confidence, VFW_E_INVALID_FILE_FORMAT for a recognised
  // file that is broken, E_OUTOFMEMORY, E_FAIL for other errors (reading).
  // On failure *opened is null and nothing stays open.
  static HRESULT Open(const std::string& path, std::shared_ptr<MediaFile>* opened);

  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  AVFormatContext& format() const { return *format_; }

 private:
  MediaFile() = default;

  // Declared in the order of opening, so destroyed in reverse: the demuxer
  // goes before the I/O it reads through, and that before the file.
  std::unique_ptr<LocalFile> file_;
  IoContextPtr io_;
  FormatContextPtr format_;
};

}  // namespace platform::media
