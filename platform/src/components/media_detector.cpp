/*
 * Answers questions about an opened media file's streams and takes single frames from it, leaving
 * the reading and decoding to broker::MediaFile. put_Filename comes first: it replaces file_ and
 * taken_, and the other calls work on the stream that current_ selects. A frame is taken either at
 * once by GetBitmapBits, or by EnterBitmapGrabMode, which builds a GrabGraph that decodes when it
 * is run. Both routes check the request through PictureStream and note the frame's time in the
 * shared taken_ record, which get_GrabbedFrameTime reads.
 */
#include "components/media_detector.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "com/not_offered.h"
#include "components/rgb24_format.h"
#include "components/stream_media_type.h"
#include "platform/com.h"
#include "text/utf16.h"

namespace platform::components {

MediaDetector* MediaDetector::Create() {
  return new (std::nothrow) MediaDetector();
}

// The pointer handed out points into file_'s own vector, so it is good only while that file is
// held. A file with no streams fails here with E_INVALIDARG, since current_ is then 0 and the size
// is 0 as well.
HRESULT MediaDetector::CurrentStream(const wire::Stream** stream) const {
  *stream = nullptr;
  if (!file_) {
    return kStatusNoFileOpen;
  }
  const std::vector<wire::Stream>& streams = file_->streams();
  if (current_ < 0 || static_cast<std::size_t>(current_) >= streams.size()) {
    return E_INVALIDARG;
  }
  *stream = &streams[static_cast<std::size_t>(current_)];
  return S_OK;
}

HRESULT MediaDetector::PictureStream(double seconds, const wire::Stream** stream) const {
  *stream = nullptr;
  // The time is judged before the file, so a NaN, infinite or negative time gives E_INVALIDARG
  // even with no file open.
  if (!std::isfinite(seconds) || seconds < 0) {
    return E_INVALIDARG;
  }
  const HRESULT hr = CurrentStream(stream);
  if (FAILED(hr)) {
    return hr;
  }
  // On this and the next failure *stream is already set, so callers must go by the status and not
  // by the pointer.
  if ((*stream)->kind != wire::StreamKind::kVideo) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  return FAILED((*stream)->picture_status) ? (*stream)->picture_status : S_OK;
}

// Shared body of the simple stream getters: read picks one value out of the current stream's
// description. *out is written only on success; on failure the caller's value stays as it was.
template <class Value, class Read>
HRESULT MediaDetector::ReadCurrent(Read read, Value* out, StreamKind kind) const {
  if (out == nullptr) {
    return E_POINTER;
  }
  const wire::Stream* stream = nullptr;
  const HRESULT hr = CurrentStream(&stream);
  if (FAILED(hr)) {
    return hr;
  }
  if (kind == StreamKind::kVideoOnly && stream->kind != wire::StreamKind::kVideo) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  *out = read(*stream);
  return S_OK;
}

HRESULT MediaDetector::get_Filter(IUnknown** filter) {
  return NotOffered(filter);
}

HRESULT MediaDetector::put_Filter(IUnknown* /*filter*/) {
  return E_NOTIMPL;
}

HRESULT MediaDetector::get_OutputStreams(LONG* count) {
  if (count == nullptr) {
    return E_POINTER;
  }
  if (!file_) {
    *count = 0;
    return kStatusNoFileOpen;
  }
  *count = static_cast<LONG>(file_->streams().size());
  return S_OK;
}

HRESULT MediaDetector::get_CurrentStream(LONG* index) {
  if (index == nullptr) {
    return E_POINTER;
  }
  if (!file_) {
    *index = 0;
    return kStatusNoFileOpen;
  }
  *index = current_;
  return S_OK;
}

HRESULT MediaDetector::put_CurrentStream(LONG index) {
  if (!file_) {
    return kStatusNoFileOpen;
  }
  // The sign is tested before the cast, which would turn a negative index into a huge unsigned
  // one. A refused index leaves the earlier selection in place.
  if (index < 0 || static_cast<std::size_t>(index) >= file_->streams().size()) {
    return E_INVALIDARG;
  }
  current_ = index;
  return S_OK;
}

HRESULT MediaDetector::get_StreamType(GUID* majorType) {
  return ReadCurrent(&MajorTypeOf, majorType, StreamKind::kAny);
}

HRESULT MediaDetector::get_StreamTypeB(BSTR* majorType) {
  return NotOffered(majorType);
}

HRESULT MediaDetector::get_StreamLength(double* seconds) {
  return ReadCurrent([](const wire::Stream& stream) { return stream.length_seconds; }, seconds,
                     StreamKind::kAny);
}

HRESULT MediaDetector::get_StreamStart(double* seconds) {
  return ReadCurrent([](const wire::Stream& stream) { return stream.start_seconds; }, seconds,
                     StreamKind::kAny);
}

HRESULT MediaDetector::put_MeasureLengths(BOOL measure) {
  // Only the next put_Filename reads this flag; the lengths of a file already open stay as they
  // were described.
  measure_lengths_ = measure != FALSE;
  return S_OK;
}

HRESULT MediaDetector::get_Filename(BSTR* name) {
  return NotOffered(name);
}

HRESULT MediaDetector::put_Filename(BSTR name) {
  // The old file goes before the new name is looked at, so any failure below, a null name
  // included, leaves the detector with no file. A graph that a client still holds keeps its own
  // share of the old file and its time record.
  graph_.Reset();
  file_.reset();
  taken_.reset();
  current_ = 0;
  if (name == nullptr) {
    return E_POINTER;
  }
  std::optional<std::string> path;
  try {
    path = PathFromWide(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!path) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  }
  std::shared_ptr<TakenFrame> taken;
  try {
    // Made before the file is opened, so that running out of memory here costs no reader process.
    taken = std::make_shared<TakenFrame>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::shared_ptr<broker::MediaFile> opened;
  const HRESULT hr = broker::MediaFile::Open(*path, measure_lengths_, &opened);
  if (FAILED(hr)) {
    return hr;
  }
  // Both are set together after the last step that can fail: an open file always comes with a
  // record, and get_GrabbedFrameTime relies on it when it checks file_ alone.
  file_ = std::move(opened);
  taken_ = std::move(taken);
  return S_OK;
}

HRESULT MediaDetector::GetBitmapBits(double seconds, LONG* bufferSize, char* buffer, LONG width,
                                     LONG height) {
  if (bufferSize == nullptr) {
    return E_POINTER;
  }
  const wire::Stream* stream = nullptr;
  HRESULT hr = PictureStream(seconds, &stream);
  if (FAILED(hr)) {
    return hr;
  }
  // The stream's own turn and mirroring stay: only the upright size is the
  // caller's.
  picture::PictureGeometry geometry = stream->geometry;
  geometry.width = static_cast<int>(width);
  geometry.height = static_cast<int>(height);
  if (!picture::IsValidGeometry(geometry)) {
    return E_INVALIDARG;
  }
  VIDEOINFOHEADER format{};
  hr = DescribeRgb24Frame(geometry, stream->frame_time, &format);
  if (FAILED(hr)) {
    return hr;
  }
  // The buffer takes the header and then the pixels. With a biSizeImage of 230400 (320 by 240
  // pixels of three bytes) that is 40 + 230400 = 230440 bytes. The sum is made in 64 bits so that
  // it cannot wrap before it is compared with what a LONG can hold.
  const std::uint64_t needed =
      std::uint64_t{sizeof(BITMAPINFOHEADER)} + format.bmiHeader.biSizeImage;
  if (needed > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) {
    return E_OUTOFMEMORY;
  }
  // A null buffer asks for the size only: no reader decodes anything and the last grabbed time
  // stays. The time, stream and dimensions must still be valid, as they were checked above.
  if (buffer == nullptr) {
    *bufferSize = static_cast<LONG>(needed);
    return S_OK;
  }
  // A negative size is caught first, since the cast would make it look large enough.
  if (*bufferSize < 0 || static_cast<std::uint64_t>(*bufferSize) < needed) {
    return E_OUTOFMEMORY;
  }
  // Cleared before the attempt, so that a failed grab does not leave an earlier frame's time to be
  // taken for its own.
  taken_->seconds.reset();
  picture::FrameBytes frame;
  double frame_seconds = 0;
  hr = file_->ExtractFrame(current_, seconds, mode_, geometry, &frame, &frame_seconds);
  if (FAILED(hr)) {
    return hr;
  }
  // A success other than S_OK means that no frame is shown at that time; the caller gets a status
  // of its own for it.
  if (hr != S_OK) {
    return kStatusNoFrameAtTime;
  }
  // The copy below uses the frame's real size, while the buffer was checked against biSizeImage,
  // so the two must agree before anything is written.
  if (frame.size() != format.bmiHeader.biSizeImage) {
    return E_UNEXPECTED;
  }
  std::memcpy(buffer, &format.bmiHeader, sizeof(BITMAPINFOHEADER));
  std::memcpy(buffer + sizeof(BITMAPINFOHEADER), frame.data(), frame.size());
  *bufferSize = static_cast<LONG>(needed);
  taken_->seconds = frame_seconds;
  return S_OK;
}

HRESULT MediaDetector::WriteBitmapBits(double /*seconds*/, LONG /*width*/, LONG /*height*/,
                                       BSTR /*file*/) {
  return E_NOTIMPL;
}

HRESULT MediaDetector::get_StreamMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    return E_POINTER;
  }
  const wire::Stream* stream = nullptr;
  const HRESULT hr = CurrentStream(&stream);
  if (FAILED(hr)) {
    return hr;
  }
  return DescribeStreamMediaType(*stream, type);
}

HRESULT MediaDetector::GetSampleGrabber(ISampleGrabber** grabber) {
  if (grabber == nullptr) {
    return E_POINTER;
  }
  // The grabber exists only after a successful EnterBitmapGrabMode, and a new file name takes it
  // away again.
  if (!graph_) {
    *grabber = nullptr;
    return kStatusNotRunYet;
  }
  *grabber = graph_->NewGrabberReference();
  return S_OK;
}

HRESULT MediaDetector::get_FrameRate(double* rate) {
  return ReadCurrent([](const wire::Stream& stream) { return stream.frame_rate; }, rate,
                     StreamKind::kVideoOnly);
}

HRESULT MediaDetector::EnterBitmapGrabMode(double seconds) {
  // A failed attempt leaves no grabber of an earlier one behind.
  graph_.Reset();
  const wire::Stream* stream = nullptr;
  HRESULT hr = PictureStream(seconds, &stream);
  if (FAILED(hr)) {
    return hr;
  }
  const picture::PictureGeometry geometry = stream->geometry;
  VIDEOINFOHEADER format{};
  hr = DescribeRgb24Frame(geometry, stream->frame_time, &format);
  if (FAILED(hr)) {
    return hr;
  }
  try {
    // The graph keeps the file open for as long as it lives, even past the
    // detector or its next file.
    FrameSource source = [file = file_, taken = taken_, index = current_, seconds, mode = mode_,
                          geometry](picture::FrameBytes* frame) {
      taken->seconds.reset();
      double frame_seconds = 0;
      const HRESULT status =
          file->ExtractFrame(index, seconds, mode, geometry, frame, &frame_seconds);
      if (status == S_OK) {
        taken->seconds = frame_seconds;
      }
      return status;
    };
    // Wrapping the captures in a FrameSource may allocate and throw, hence the try; Create reports
    // its own failures by status.
    return GrabGraph::Create(format, std::move(source), &graph_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MediaDetector::put_GrabMode(LONG mode) {
  if (mode != kGrabExactFrame && mode != kGrabKeyframe) {
    return E_INVALIDARG;
  }
  // Applies to the next GetBitmapBits or EnterBitmapGrabMode; opening another file does not reset
  // it.
  mode_ = mode == kGrabKeyframe ? wire::GrabMode::kKeyframe : wire::GrabMode::kExact;
  return S_OK;
}

HRESULT MediaDetector::get_GrabMode(LONG* mode) {
  if (mode == nullptr) {
    return E_POINTER;
  }
  *mode = mode_ == wire::GrabMode::kKeyframe ? kGrabKeyframe : kGrabExactFrame;
  return S_OK;
}

HRESULT MediaDetector::get_GrabbedFrameTime(double* seconds) {
  if (seconds == nullptr) {
    return E_POINTER;
  }
  *seconds = 0;
  if (!file_) {
    return kStatusNoFileOpen;
  }
  // The record holds the time of the latest grab from this file, direct or through a graph, and is
  // empty when that grab gave no frame.
  if (!taken_->seconds) {
    return kStatusNoFrameTaken;
  }
  *seconds = *taken_->seconds;
  return S_OK;
}

}  // namespace platform::components
