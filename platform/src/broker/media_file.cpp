#include "broker/media_file.h"

#include <new>

#include "broker/reader_program.h"
#include "platform/directshow.h"
#include "wire/link.h"

namespace platform::broker {

namespace {

// A reader started again for a frame describes the file once more, as
// every reader does first, but its lengths were measured, when asked, by
// the reader that opened it.
constexpr bool kMeasureAgain = false;

// A reader that failed while it described the file was made to fail by the
// file.
HRESULT OpenStatusOfReaderFailure(HRESULT status) {
  return status == E_OUTOFMEMORY ? status : VFW_E_INVALID_FILE_FORMAT;
}

}  // namespace

HRESULT MediaFile::Open(const std::string& path, bool measure_lengths,
                        std::shared_ptr<MediaFile>* opened) {
  opened->reset();
  std::unique_ptr<MediaFile> media(new (std::nothrow) MediaFile());
  if (media == nullptr) {
    return E_OUTOFMEMORY;
  }
  HRESULT status = LocalFile::Open(path, &media->file_);
  if (FAILED(status)) {
    return status;
  }
  if (media->file_->size() == 0) {
    return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  }
  status = media->StartReader();
  if (FAILED(status)) {
    return status;
  }
  HRESULT verdict = S_OK;
  status = media->DescribeStreams(measure_lengths, &media->streams_, &verdict);
  if (FAILED(status)) {
    return OpenStatusOfReaderFailure(status);
  }
  if (FAILED(verdict)) {
    return verdict;
  }
  try {
    *opened = std::shared_ptr<MediaFile>(std::move(media));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MediaFile::StartReader() {
  reader_.reset();
  reader_spent_ = false;
  try {
    confine::ChildProgram program;
    const HRESULT found = FindReaderProgram(&program.path);
    if (FAILED(found)) {
      return found;
    }
    return confine::ConfinedChild::Start(program, file_->descriptor(), kReaderLifetime, &reader_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MediaFile::DescribeStreams(bool measure_lengths, std::vector<wire::Stream>* streams,
                                   HRESULT* verdict) {
  confine::ConfinedChild& link = *reader_;
  HRESULT status = wire::Send(link, wire::Open{measure_lengths});
  if (FAILED(status)) {
    return status;
  }
  wire::Opened opened;
  status = wire::Receive(link, &opened);
  if (FAILED(status)) {
    return status;
  }
  *verdict = opened.status;
  if (FAILED(opened.status)) {
    return S_OK;
  }
  std::vector<wire::Stream> described;
  try {
    described.resize(opened.streams);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (wire::Stream& stream : described) {
    status = wire::Receive(link, &stream);
    if (FAILED(status)) {
      return status;
    }
  }
  *streams = std::move(described);
  return S_OK;
}

HRESULT MediaFile::ExtractFrame(int stream, double seconds, wire::GrabMode mode,
                                const picture::PictureGeometry& geometry,
                                picture::FrameBytes* frame, double* frame_seconds) {
  *frame = picture::FrameBytes();
  *frame_seconds = 0;
  // Each reader serves one frame: a second one (another time, or the same
  // graph run again) is read by a new reader.
  if (reader_ != nullptr && reader_spent_) {
    reader_.reset();
  }
  if (reader_ == nullptr) {
    HRESULT status = StartReader();
    HRESULT verdict = S_OK;
    if (status == S_OK) {
      // The file's streams were described when it was opened.
      std::vector<wire::Stream> again;
      status = DescribeStreams(kMeasureAgain, &again, &verdict);
    }
    if (FAILED(status) || FAILED(verdict)) {
      // A file that opened once and now cannot be read again has made its
      // reader fail.
      reader_.reset();
      return status == E_OUTOFMEMORY ? status : E_FAIL;
    }
  }
  confine::ConfinedChild& link = *reader_;
  wire::Grabbed grabbed{E_FAIL};
  std::vector<BYTE> bitmap;
  HRESULT status = wire::Send(link, wire::Grab{stream, seconds, geometry, mode});
  if (status == S_OK) {
    // Made while the reader decodes, which this process would otherwise
    // wait idle for: fresh memory is the costliest part of a short run.
    try {
      bitmap.resize(picture::BitmapBytes(geometry));
    } catch (const std::bad_alloc&) {
      status = E_OUTOFMEMORY;
    }
  }
  if (status == S_OK) {
    status = wire::Receive(link, &grabbed);
  }
  if (status == S_OK && grabbed.status == S_OK) {
    status = link.Receive(bitmap.data(), bitmap.size());
  }
  // The reader is killed and reaped later, its teardown overlapping the
  // caller's work.
  reader_->Stop(confine::ConfinedChild::Reaping::kLater);
  reader_spent_ = true;
  if (FAILED(status)) {
    return status;
  }
  if (grabbed.status != S_OK) {
    return grabbed.status;
  }
  *frame = picture::FrameBytes(std::move(bitmap));
  *frame_seconds = grabbed.frame_seconds;
  return S_OK;
}

}  // namespace platform::broker
