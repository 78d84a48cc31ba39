// The sample grabber of the detector's graph: the filter at the end of the
// stream that keeps a copy of the frame for its user.
#pragma once

#include <optional>
#include <vector>

#include "com/com_object.h"
#include "picture/frame_bytes.h"
#include "platform/media_detector.h"

namespace platform::components {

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
  // One frame of the connected format: kept for GetCurrentBuffer when
  // buffering. Dropped when the grabber is not connected.
  void Receive(picture::FrameBytes&& frame);

  // ISampleGrabber. The grabber is connected by the detector, already as
  // RGB24, and hands its frame out through its buffer only: SetMediaType,
  // GetCurrentSample and callbacks are not offered (E_NOTIMPL).
  //
  // The frame source of the detector's graph delivers one frame per run and
  // then ends the stream, so a run completes whether or not the grabber is
  // one-shot: SetOneShot accepts either.
  HRESULT SetOneShot(BOOL oneShot) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetBufferSamples(BOOL buffer) override;
  HRESULT GetCurrentBuffer(LONG* bufferSize, LONG* buffer) override;
  HRESULT GetCurrentSample(IMediaSample** sample) override;
  // S_OK for a null callback with whichMethod 0 or 1 (no callback, which is
  // how the grabber works anyway); E_NOTIMPL for any callback; E_INVALIDARG
  // for another method.
  HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override;

  // IPersist, IMediaFilter: the class identifier is given; the grabber has
  // no state of its own to set or read (the graph runs the stream), so the
  // state calls and the clock are not offered (E_NOTIMPL).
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
  ~SampleGrabber() override = default;

  enum class Callback { kSample = 0, kBuffer = 1 };

  IFilterGraph* graph_ = nullptr;  // not owned; see JoinFilterGraph
  WCHAR name_[sizeof(FILTER_INFO::achName) / sizeof(WCHAR)] = {};
  std::optional<VIDEOINFOHEADER> connection_;
  bool buffer_samples_ = false;
  std::optional<picture::FrameBytes> sample_;
};

}  // namespace platform::components
