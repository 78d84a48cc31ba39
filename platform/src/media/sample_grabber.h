// The sample grabber of the detector's graph: the filter at the end of the
// stream that keeps a copy of the frame for its user.
#pragma once

#include <optional>
#include <vector>

#include "com/com_object.h"
#include "media/frame_bytes.h"
#include "platform/media_detector.h"

namespace platform::media {

// Lives in at most one graph, which holds it; the grabber keeps only a
// non-owning pointer back (JoinFilterGraph), which the graph clears before it
// dies, so neither keeps the other alive and the pointer never dangles.
// Also answers IMediaFilter and IPersist.
class SampleGrabber final : public ComObject<ISampleGrabber, IBaseFilter> {
 public:
  // A new grabber in no graph, with one reference for the caller; null when
  // memory runs out.
  static SampleGrabber* Create();

  // The graph's side, called by the graph that holds the grabber.
  //
  // Connects the input with frames of this format (MEDIASUBTYPE_RGB24); a
  // later JoinFilterGraph disconnects it.
  void Connect(const VIDEOINFOHEADER& format);
  // A run begins: a sample kept from an earlier run is dropped.
  void BeginStream();
  // One frame of the connected format, shown at sampleTime seconds: goes to
  // the buffer callback if one is set, and is kept for GetCurrentBuffer when
  // buffering. Dropped when the grabber is not connected.
  void Receive(FrameBytes&& frame, double sampleTime);

  // ISampleGrabber. The frame source of the detector's graph delivers one
  // frame per run and then ends the stream, so a run completes whether or
  // not the grabber is one-shot; the setting is kept as given.
  HRESULT SetOneShot(BOOL oneShot) override;
  // Accepts only what the grabber can deliver: video (or any major type),
  // RGB24 (or any subtype), FORMAT_VideoInfo (or any format), and a given
  // VIDEOINFOHEADER only when it is 24-bit BI_RGB of the connected size.
  // VFW_E_INVALIDMEDIATYPE otherwise. Nothing changes the connection.
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetBufferSamples(BOOL buffer) override;
  HRESULT GetCurrentBuffer(LONG* bufferSize, LONG* buffer) override;
  // E_NOTIMPL: this platform has no media sample objects.
  HRESULT GetCurrentSample(IMediaSample** sample) override;
  // whichMethod 1 calls BufferCB with each frame (the sample time is the
  // graph's seek time); 0 (SampleCB) accepts only a null callback, since
  // there are no media samples (E_NOTIMPL); any other value E_INVALIDARG.
  // The grabber holds a reference to the callback until it is replaced.
  HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override;

  // IPersist, IMediaFilter: the state is kept as the graph sets it.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter. QueryFilterInfo hands out a counted graph reference (null
  // when in no graph). JoinFilterGraph keeps the graph as a non-owning
  // pointer: the graph must call it again with null before it dies.
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

 protected:
  void* FindExtraInterface(REFIID iid) override;

 private:
  SampleGrabber() = default;
  ~SampleGrabber() override;

  enum class Callback { kSample = 0, kBuffer = 1 };

  IFilterGraph* graph_ = nullptr;  // not owned; see JoinFilterGraph
  WCHAR name_[sizeof(FILTER_INFO::achName) / sizeof(WCHAR)] = {};
  std::optional<VIDEOINFOHEADER> connection_;
  FILTER_STATE state_ = State_Stopped;
  bool one_shot_ = false;
  bool buffer_samples_ = false;
  ISampleGrabberCB* callback_ = nullptr;  // owned reference
  Callback callback_method_ = Callback::kSample;
  std::optional<FrameBytes> sample_;
};

}  // namespace platform::media
