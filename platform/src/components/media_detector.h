// The media detector: opens a file, reports its streams, and builds the
// graph that grabs a frame of one of them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "broker/media_file.h"
#include "com/com_object.h"
#include "components/grab_graph.h"
#include "components/ref_ptr.h"
#include "platform/media_detector.h"

namespace platform::components {

// Statuses shared by the operations below:
// - no file (before put_Filename succeeds, or after it fails):
//   kStatusNoFileOpen from every operation that needs one;
// - a null out-parameter: E_POINTER;
// - the current stream is 0 after each file is opened; an index past the
//   last stream (a file without streams) gives E_INVALIDARG.
// WriteBitmapBits, get_Filter, put_Filter, get_StreamTypeB and
// get_Filename (the caller's own name handed back) are E_NOTIMPL. The
// other getters stay, though this system reads only the stream count and
// media types: a stream's type, length and frame rate are what a detector
// is asked for, and each is a field the opened file already holds.
class MediaDetector final : public ComObject<IMediaDet, IMediaDetFrameChoice, IMediaDetStreamStart,
                                             IMediaDetMeasuredLength> {
 public:
  // A detector with no file, with one reference for the caller; null when
  // memory runs out.
  static MediaDetector* Create();

  HRESULT get_Filter(IUnknown** filter) override;
  HRESULT put_Filter(IUnknown* filter) override;
  HRESULT get_OutputStreams(LONG* count) override;
  HRESULT get_CurrentStream(LONG* index) override;
  // E_INVALIDARG for an index outside the file's streams. A graph built
  // before stays on the stream it was built for.
  HRESULT put_CurrentStream(LONG index) override;
  HRESULT get_StreamType(GUID* majorType) override;
  HRESULT get_StreamTypeB(BSTR* majorType) override;
  // How long the current stream lasts, in seconds, from its first frame to
  // the end of its last: a video's own length, not its file's; 0 when it is
  // not known (wire::Stream).
  HRESULT get_StreamLength(double* seconds) override;
  // See IMediaDetStreamStart.
  HRESULT get_StreamStart(double* seconds) override;
  // See IMediaDetMeasuredLength; a file already open keeps its lengths.
  HRESULT put_MeasureLengths(BOOL measure) override;
  HRESULT get_Filename(BSTR* name) override;
  // Lets go of the file and graph held, then opens the named local file
  // (MediaFile::Open has the statuses; E_POINTER for null,
  // HRESULT_FROM_WIN32(ERROR_INVALID_NAME) for a name no file can have).
  // After a failure the detector holds nothing.
  HRESULT put_Filename(BSTR name) override;
  // The frame on screen at `seconds` in the current stream, as the graph of
  // EnterBitmapGrabMode would deliver it but at width x height (the upright
  // picture's size, the stream's turn and mirroring kept): a
  // BITMAPINFOHEADER of an uncompressed 24-bit bottom-up bitmap, then its
  // rows. The frame is scaled by the same conversion that gives non-square
  // pixels their display width. With buffer null, only stores the bytes
  // needed in *bufferSize, reading nothing. Statuses: E_POINTER for a null
  // bufferSize; E_INVALIDARG for a time as EnterBitmapGrabMode refuses it or
  // a size outside the picture bounds; VFW_E_INVALIDMEDIATYPE and the
  // stream's picture status as EnterBitmapGrabMode; E_OUTOFMEMORY when
  // *bufferSize is smaller than needed or the bitmap would not fit a LONG;
  // kStatusNoFrameAtTime when nothing is on screen then (at or past the
  // end); otherwise the frame source's failure (MediaFile::ExtractFrame).
  // Leaves any graph as it was.
  HRESULT GetBitmapBits(double seconds, LONG* bufferSize, char* buffer, LONG width,
                        LONG height) override;
  HRESULT WriteBitmapBits(double seconds, LONG width, LONG height, BSTR file) override;
  // See DescribeStreamMediaType.
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override;
  // One counted reference to the grabber of the graph that
  // EnterBitmapGrabMode built; kStatusNotRunYet before bitmap-grab mode.
  HRESULT GetSampleGrabber(ISampleGrabber** grabber) override;
  // VFW_E_INVALIDMEDIATYPE when the current stream is not video.
  HRESULT get_FrameRate(double* rate) override;
  // E_INVALIDARG for a time that is negative or not finite,
  // VFW_E_INVALIDMEDIATYPE when the current stream is not video, the frame
  // source's status when it cannot describe the stream's pictures. Builds a
  // new graph (replacing the one held) whose run grabs the frame on screen
  // at `seconds` from the file this detector has open. A failed call leaves
  // the detector out of bitmap-grab mode.
  HRESULT EnterBitmapGrabMode(double seconds) override;

  // IMediaDetFrameChoice, as media_detector.h says.
  HRESULT put_GrabMode(LONG mode) override;
  HRESULT get_GrabMode(LONG* mode) override;
  HRESULT get_GrabbedFrameTime(double* seconds) override;

 private:
  // When the frame the last grab of the file delivered is shown; none when
  // it delivered none. Shared with the graphs, whose runs are grabs too.
  struct TakenFrame {
    std::optional<double> seconds;
  };

  MediaDetector() = default;
  ~MediaDetector() override = default;

  // The current stream, or a failure status when there is none.
  HRESULT CurrentStream(const wire::Stream** stream) const;
  // The current stream when a picture may be taken from it at `seconds`:
  // E_INVALIDARG for a time that is not a finite one from 0 on,
  // CurrentStream's failure, VFW_E_INVALIDMEDIATYPE for a stream that is not
  // video, or the reason its pictures cannot be shown.
  HRESULT PictureStream(double seconds, const wire::Stream** stream) const;

  enum class StreamKind { kAny, kVideoOnly };
  // Stores read(current stream) in *out: E_POINTER for a null out,
  // CurrentStream's failure, VFW_E_INVALIDMEDIATYPE when it is asked of
  // video only and the stream is not video.
  template <class Value, class Read>
  HRESULT ReadCurrent(Read read, Value* out, StreamKind kind) const;

  std::shared_ptr<broker::MediaFile> file_;  // shared with the graphs built on it
  std::shared_ptr<TakenFrame> taken_;        // of file_, and with it
  bool measure_lengths_ = false;
  LONG current_ = 0;
  wire::GrabMode mode_ = wire::GrabMode::kExact;
  RefPtr<GrabGraph> graph_;
};

}  // namespace platform::components
