#include "media/media_file.h"

#include <new>

#include "confine/budget.h"
#include "media/av_status.h"
#include "media/demuxer_policy.h"
#include "media/ffmpeg_log.h"
#include "media/frame/picture_limits.h"
#include "media/media_reader.h"
#include "media/picture_heap.h"
#include "media/reader_protocol.h"

namespace platform::media {

namespace {

constexpr confine::ChildLimits kReaderLimits{confine::kReaderDataBytes, confine::kReaderCpuSeconds,
                                             confine::kReaderLifetime};

// A reader that failed while it described the file was made to fail by the
// file.
HRESULT OpenStatusOfReaderFailure(HRESULT status) {
  return status == E_OUTOFMEMORY ? status : VFW_E_INVALID_FILE_FORMAT;
}

}  // namespace

HRESULT MediaFile::Open(const std::string& path, std::shared_ptr<MediaFile>* opened) {
  opened->reset();
  SilenceFfmpegLogging();
  // The reader inherits it, and the picture it hands back is copied and
  // encoded here.
  PreparePictureHeap();
  std::unique_ptr<MediaFile> media(new (std::nothrow) MediaFile());
  if (media == nullptr) {
    return E_OUTOFMEMORY;
  }
  const int error = LocalFile::Open(path, &media->file_);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  if (media->file_->size() == 0) {
    return StatusFromAvError(AVERROR_EOF);
  }
  HRESULT status = media->StartReader();
  if (status == S_OK) {
    status = media->ReceiveStreams(&media->streams_);
  }
  if (FAILED(status)) {
    return status;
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
  LocalFile* file = file_.get();
  HRESULT status = E_FAIL;
  try {
    status = confine::ConfinedChild::Start(
        kReaderLimits, file->descriptor(), [file](int channel) { ServeReader(*file, channel); },
        &reader_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return status;
}

HRESULT MediaFile::ReceiveStreams(std::vector<StreamSummary>* described) {
  OpenReply reply{};
  HRESULT status = reader_->Receive(&reply, sizeof reply);
  if (FAILED(status)) {
    return OpenStatusOfReaderFailure(status);
  }
  if (FAILED(reply.status)) {
    return reply.status;
  }
  if (reply.status != S_OK || reply.streams > static_cast<unsigned>(kMaxStreams)) {
    return VFW_E_INVALID_FILE_FORMAT;
  }
  std::vector<StreamSummary> streams;
  try {
    streams.resize(reply.streams);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (StreamSummary& summary : streams) {
    status = reader_->Receive(&summary, sizeof summary);
    if (FAILED(status)) {
      return OpenStatusOfReaderFailure(status);
    }
    if (!IsSoundSummary(summary)) {
      return VFW_E_INVALID_FILE_FORMAT;
    }
  }
  *described = std::move(streams);
  return S_OK;
}

HRESULT MediaFile::ExtractFrame(int stream, double seconds, const PictureGeometry& geometry,
                                FrameBytes* frame) {
  *frame = FrameBytes();
  if (!IsValidGeometry(geometry) || BitmapBytes(geometry) > kMaxBitmapBytes) {
    return E_INVALIDARG;
  }
  // Each reader serves one frame: a second one (another time, or the same
  // graph run again) is read by a new reader.
  if (reader_ != nullptr && reader_spent_) {
    reader_.reset();
  }
  if (reader_ == nullptr) {
    HRESULT status = StartReader();
    if (status == S_OK) {
      // The file's streams were described when it was opened.
      std::vector<StreamSummary> again;
      status = ReceiveStreams(&again);
    }
    if (FAILED(status)) {
      reader_.reset();
      return status == VFW_E_INVALID_FILE_FORMAT ? E_FAIL : status;
    }
  }
  const GrabRequest request{stream, seconds, geometry};
  GrabReply reply{E_FAIL};
  std::vector<BYTE> bitmap;
  HRESULT status = reader_->Send(&request, sizeof request);
  if (status == S_OK) {
    // Made while the reader decodes, which this process would otherwise
    // wait idle for: fresh memory is the costliest part of a short run.
    try {
      bitmap.resize(BitmapBytes(geometry));
    } catch (const std::bad_alloc&) {
      status = E_OUTOFMEMORY;
    }
  }
  if (status == S_OK) {
    status = reader_->Receive(&reply, sizeof reply);
  }
  if (status == S_OK && reply.status == S_OK) {
    status = reader_->Receive(bitmap.data(), bitmap.size());
  }
  // The reader is killed and reaped later, its teardown overlapping the
  // caller's work.
  reader_->Kill();
  reader_spent_ = true;
  if (FAILED(status)) {
    return status;
  }
  if (reply.status != S_OK) {
    return FAILED(reply.status) ? reply.status : S_FALSE;
  }
  *frame = FrameBytes(std::move(bitmap));
  return S_OK;
}

}  // namespace platform::media
