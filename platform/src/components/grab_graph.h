// The detector's filter graph in bitmap-grab mode: a frame source feeding a
// sample grabber. Runs are synchronous: Run delivers the frame and completes
// before it returns, so a wait never blocks.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "com/com_object.h"
#include "components/ref_ptr.h"
#include "components/sample_grabber.h"
#include "picture/frame_bytes.h"
#include "platform/directshow.h"

namespace platform::components {

// Produces the run's frame, with the contract of ExtractFrameAt: S_OK and a
// bitmap of the connected format's biSizeImage bytes, S_FALSE and no frame
// (nothing on screen at that time), or a failure status.
using FrameSource = std::function<HRESULT(picture::FrameBytes* frame)>;

// Holds the grabber (a counted reference; the grabber points back without
// one). Also answers IDispatch, whose methods are E_NOTIMPL.
class GrabGraph final : public ComObject<IFilterGraph, IMediaControl, IMediaEvent> {
 public:
  // The name the grabber has in the graph.
  static constexpr const WCHAR* kGrabberName = u"Sample Grabber";

  // A graph whose grabber is connected with `format` and fed by `source`.
  // *graph receives the one reference. E_OUTOFMEMORY.
  static HRESULT Create(const VIDEOINFOHEADER& format, FrameSource source,
                        RefPtr<GrabGraph>* graph);

  // One counted reference to the graph's grabber.
  ISampleGrabber* NewGrabberReference() const;

  // IFilterGraph: the graph is built by the detector, takes no other
  // filters and is reached from its grabber (QueryFilterInfo): none of its
  // calls is offered (E_NOTIMPL).
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;

  // IDispatch.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, void** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPWSTR* names, UINT count, LCID locale, LONG* ids) override;
  HRESULT Invoke(LONG id, REFIID iid, LCID locale, WORD flags, void* params, void* result,
                 void* exception, UINT* argError) override;

  // IMediaControl. Run streams once: the grabber gets the source's frame
  // (nothing when the source has none or fails), then the run completes,
  // or aborts when the source failed or gave a frame of the wrong size. Run
  // returns S_OK in each case; the outcome is an event. A finished stream
  // does not run again until Stop, which rewinds it. Only Run and Stop are
  // offered: a run is over before Run returns, so there is no state worth
  // reading and nothing to pause (E_NOTIMPL for the rest).
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;
  HRESULT RenderFile(BSTR file) override;
  HRESULT AddSourceFilter(BSTR file, IDispatch** filter) override;
  HRESULT get_FilterCollection(IDispatch** collection) override;
  HRESULT get_RegFilterCollection(IDispatch** collection) override;
  HRESULT StopWhenReady() override;

  // IMediaEvent. WaitForCompletion: after a run since the last Stop, S_OK
  // with EC_COMPLETE or EC_ERRORABORT at once, whatever the time-out;
  // otherwise kStatusNotRunYet and code 0, never a wait. GetEvent hands out
  // that event once (param1 is the run's status: S_OK, or the failure that
  // aborted it), then E_ABORT as a wait that timed out.
  HRESULT GetEventHandle(OAEVENT* handle) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
  HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

 protected:
  void* FindExtraInterface(REFIID iid) override;

 private:
  struct Completion {
    LONG code;       // EC_COMPLETE or EC_ERRORABORT
    HRESULT status;  // S_OK, or the failure that aborted the run
  };

  GrabGraph() = default;
  ~GrabGraph() override;

  // Pulls the frame through to the grabber and records how the run ended.
  void Stream();

  RefPtr<SampleGrabber> grabber_;
  FrameSource source_;
  std::size_t frame_bytes_ = 0;
  std::optional<Completion> completion_;  // of the run since the last Stop
  bool event_pending_ = false;
};

}  // namespace platform::components
