// A media file opened for the detector. The detector's process only opens
// the local file and holds it; everything that reads its content runs in a
// confined reader process (media_reader.h), one per piece of work, which
// hands back plain summaries of the streams and the bitmap of a frame.
// Shared by the detector and the graphs built on it so that either may be
// released first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confine/confined_child.h"
#include "media/frame/frame_source.h"
#include "media/frame_bytes.h"
#include "media/local_file.h"
#include "media/stream_summary.h"
#include "platform/types.h"

namespace platform::media {

class MediaFile {
 public:
  // Opens the local file at path and has a reader recognise it and describe
  // its streams. Statuses (through StatusFromAvError):
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file,
  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for a path that runs through a
  // file as if it were a folder, or is too long,
  // E_ACCESSDENIED for a directory or another file that is not regular, or
  // one we may not read, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for an empty
  // file, VFW_E_UNKNOWN_FILE_TYPE for a file that no allowed demuxer
  // recognises with confidence, VFW_E_INVALID_FILE_FORMAT for a recognised
  // file that is broken or that made the reader fail or overrun its budget,
  // E_OUTOFMEMORY, E_FAIL for other errors (reading, or no reader could be
  // made). On failure *opened is null and nothing stays open.
  static HRESULT Open(const std::string& path, std::shared_ptr<MediaFile>* opened);

  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // One summary per stream, in the file's order; each has passed
  // IsSoundSummary.
  const std::vector<StreamSummary>& streams() const { return streams_; }

  // Has a reader decode the frame on screen at `seconds` in the stream, with
  // the contract of ExtractFrameAt: S_OK and *frame holding
  // BitmapBytes(geometry) bytes; S_FALSE and no frame; or a failure status,
  // among them E_ABORT when the reader ran out of its time or processor
  // budget and E_FAIL when it failed in any other way (a crash).
  HRESULT ExtractFrame(int stream, double seconds, const PictureGeometry& geometry,
                       FrameBytes* frame);

 private:
  MediaFile() = default;

  // Starts a reader; then takes its description of the streams into
  // *described.
  HRESULT StartReader();
  HRESULT ReceiveStreams(std::vector<StreamSummary>* described);

  std::unique_ptr<LocalFile> file_;
  std::vector<StreamSummary> streams_;
  std::unique_ptr<confine::ConfinedChild> reader_;
  bool reader_spent_ = false;  // it has served its frame, or failed to
};

}  // namespace platform::media
