// A media file opened for the detector. The tool's process only opens the
// local file and holds it; everything that reads its content runs in a
// confined reader process (reader_process/serve_reader.h), one per piece of work,
// started here and spoken to over the wire (wire/records.h): it hands back
// the streams' descriptions and the bitmap of a frame, each checked here
// before anything uses it. Shared by the detector and the graphs built on it
// so that either may be released first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "broker/local_file.h"
#include "confine/confined_child.h"
#include "picture/frame_bytes.h"
#include "picture/geometry.h"
#include "platform/types.h"
#include "wire/records.h"

namespace platform::broker {

class MediaFile {
 public:
  // Opens the local file at path and has a reader recognise it and describe
  // its streams, measuring the lengths the container does not state when
  // `measure_lengths` (wire::Open). Statuses: LocalFile::Open's;
  // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for an empty file;
  // VFW_E_UNKNOWN_FILE_TYPE for a file that no allowed demuxer recognises
  // with confidence; VFW_E_INVALID_FILE_FORMAT for a recognised file that is
  // broken or that made the reader fail, overrun its budget or break the
  // wire; E_OUTOFMEMORY; E_FAIL for other errors (reading, or no reader could
  // be found or started). On failure *opened is null and nothing stays open.
  static HRESULT Open(const std::string& path, bool measure_lengths,
                      std::shared_ptr<MediaFile>* opened);

  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // One description per stream, in the file's order, each a valid record.
  const std::vector<wire::Stream>& streams() const { return streams_; }

  // Has a reader decode the frame `mode` names at `seconds` in the stream
  // (wire::GrabMode), at `geometry`, which must be valid (IsValidGeometry:
  // the detector checks what its caller asks for, the wire what the reader
  // described), with the contract of ExtractChosenFrameAt: S_OK, *frame
  // holding BitmapBytes(geometry) bytes and *frame_seconds when that frame
  // is shown (within the wire's bounds); S_FALSE and no frame; or a failure
  // status, among them E_ABORT when the reader ran out of its time or
  // processor budget and E_FAIL when it failed in any other way (a crash, a
  // broken record, or a file that no longer opens). *frame_seconds is 0
  // unless the status is S_OK.
  HRESULT ExtractFrame(int stream, double seconds, wire::GrabMode mode,
                       const picture::PictureGeometry& geometry, picture::FrameBytes* frame,
                       double* frame_seconds);

 private:
  MediaFile() = default;

  // Starts a reader: Start's status.
  HRESULT StartReader();
  // Asks the reader for its description of the file, with lengths measured
  // or not (wire::Open), and takes it into *streams, and its verdict on the
  // file into *verdict (S_OK, or why it could not read it; then *streams is
  // left). S_OK; how the reader failed (E_ABORT, E_FAIL: it ended, or broke
  // the wire); E_OUTOFMEMORY.
  HRESULT DescribeStreams(bool measure_lengths, std::vector<wire::Stream>* streams,
                          HRESULT* verdict);

  std::unique_ptr<LocalFile> file_;
  std::vector<wire::Stream> streams_;
  std::unique_ptr<confine::ConfinedChild> reader_;
  bool reader_spent_ = false;  // it has served its frame, or failed to
};

}  // namespace platform::broker
