/*
 * Pushes one frame from a source callback into a sample grabber and keeps the outcome for a client
 * to collect as a DirectShow event. Create joins and connects the grabber and stores the source;
 * Run goes through Stream, which does the whole transfer on the caller's thread and fills
 * completion_. WaitForCompletion and GetEvent then read that record, and Stop clears it so that
 * the next Run calls the source again. The run's state sits in plain fields without a lock, so
 * calls on one graph must not overlap.
 */
#include "components/grab_graph.h"

#include <new>
#include <utility>

#include "com/not_offered.h"

namespace platform::components {

HRESULT GrabGraph::Create(const VIDEOINFOHEADER& format, FrameSource source,
                          RefPtr<GrabGraph>* graph) {
  graph->Reset();
  RefPtr<GrabGraph> made(new (std::nothrow) GrabGraph());
  if (!made) {
    return E_OUTOFMEMORY;
  }
  made->grabber_ = RefPtr<SampleGrabber>(SampleGrabber::Create());
  // On this failure the half-built graph is released as made goes out of scope, and *graph stays
  // null from the Reset above.
  if (!made->grabber_) {
    return E_OUTOFMEMORY;
  }
  // The grabber gets a bare pointer because a counted one would close a cycle: the graph already
  // holds the grabber, and neither would ever reach its last Release.
  made->grabber_->JoinFilterGraph(made.Get(), kGrabberName);
  made->grabber_->Connect(format);
  made->source_ = std::move(source);
  // Stream holds every frame to this size, the one the grabber has just been connected with.
  made->frame_bytes_ = format.bmiHeader.biSizeImage;
  *graph = std::move(made);
  return S_OK;
}

GrabGraph::~GrabGraph() {
  // The grabber may outlive the graph in its user's hands: it must not keep
  // pointing here. (A graph whose grabber could not be made has none.)
  if (grabber_) {
    grabber_->JoinFilterGraph(nullptr, nullptr);
  }
}

void* GrabGraph::FindExtraInterface(REFIID iid) {
  if (IsEqualGUID(iid, IID_IDispatch)) {
    // The cast goes by way of IMediaControl because IMediaEvent is an IDispatch too, so a direct
    // cast would be ambiguous. The pointer is returned uncounted; ComObject::QueryInterface adds
    // the reference.
    IMediaControl* control = this;
    return static_cast<IDispatch*>(control);
  }
  return nullptr;
}

ISampleGrabber* GrabGraph::NewGrabberReference() const {
  return grabber_.NewReference<ISampleGrabber>();
}

void GrabGraph::Stream() {
  grabber_->BeginStream();
  picture::FrameBytes frame;
  HRESULT hr = source_(&frame);
  if (hr == S_OK && frame.size() != frame_bytes_) {
    hr = E_UNEXPECTED;  // a frame of another size would not match the connection
  }
  // Only S_OK carries a frame. S_FALSE skips the grabber but is no failure below, so a run with
  // nothing to show ends as EC_COMPLETE with S_OK. A frame of 100 bytes where 120 were agreed has
  // become E_UNEXPECTED by now and ends as EC_ERRORABORT.
  if (hr == S_OK) {
    grabber_->Receive(std::move(frame));
  }
  completion_ = FAILED(hr) ? Completion{EC_ERRORABORT, hr} : Completion{EC_COMPLETE, S_OK};
  event_pending_ = true;
}

// ---------------------------------------------------------------------------
// IFilterGraph

HRESULT GrabGraph::AddFilter(IBaseFilter* /*filter*/, LPCWSTR /*name*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::RemoveFilter(IBaseFilter* /*filter*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::EnumFilters(IEnumFilters** filters) {
  return NotOffered(filters);
}

HRESULT GrabGraph::FindFilterByName(LPCWSTR /*name*/, IBaseFilter** filter) {
  return NotOffered(filter);
}

HRESULT GrabGraph::ConnectDirect(IPin* /*out*/, IPin* /*in*/, const AM_MEDIA_TYPE* /*type*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::Reconnect(IPin* /*pin*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::Disconnect(IPin* /*pin*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::SetDefaultSyncSource() {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// IDispatch

HRESULT GrabGraph::GetTypeInfoCount(UINT* /*count*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::GetTypeInfo(UINT /*index*/, LCID /*locale*/, void** info) {
  return NotOffered(info);
}

HRESULT GrabGraph::GetIDsOfNames(REFIID /*iid*/, LPWSTR* /*names*/, UINT /*count*/, LCID /*locale*/,
                                 LONG* /*ids*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::Invoke(LONG /*id*/, REFIID /*iid*/, LCID /*locale*/, WORD /*flags*/,
                          void* /*params*/, void* /*result*/, void* /*exception*/,
                          UINT* /*argError*/) {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// IMediaControl

HRESULT GrabGraph::Run() {
  // While a finished run is on record this does nothing, so a repeated Run neither calls the
  // source again nor raises a second event.
  if (!completion_) {
    Stream();
  }
  return S_OK;
}

HRESULT GrabGraph::Pause() {
  return E_NOTIMPL;
}

HRESULT GrabGraph::Stop() {
  // Clearing completion_ is what lets Run stream again; an event of the old run that nobody
  // collected is dropped with it.
  completion_.reset();
  event_pending_ = false;
  return S_OK;
}

HRESULT GrabGraph::GetState(LONG /*timeoutMs*/, OAFilterState* state) {
  return NotOffered(state);
}

HRESULT GrabGraph::RenderFile(BSTR /*file*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::AddSourceFilter(BSTR /*file*/, IDispatch** filter) {
  return NotOffered(filter);
}

HRESULT GrabGraph::get_FilterCollection(IDispatch** collection) {
  return NotOffered(collection);
}

HRESULT GrabGraph::get_RegFilterCollection(IDispatch** collection) {
  return NotOffered(collection);
}

HRESULT GrabGraph::StopWhenReady() {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// IMediaEvent

HRESULT GrabGraph::GetEventHandle(OAEVENT* handle) {
  return NotOffered(handle);
}

HRESULT GrabGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG /*timeoutMs*/) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) {
    return E_POINTER;
  }
  *param2 = 0;
  if (!event_pending_ || !completion_) {
    *code = 0;
    *param1 = 0;
    return E_ABORT;
  }
  // Only the event is used up. completion_ stays, so WaitForCompletion keeps answering and Run
  // keeps holding back until Stop.
  event_pending_ = false;
  *code = completion_->code;
  *param1 = completion_->status;
  return S_OK;
}

HRESULT GrabGraph::WaitForCompletion(LONG /*timeoutMs*/, LONG* eventCode) {
  if (eventCode == nullptr) {
    return E_POINTER;
  }
  if (!completion_) {
    *eventCode = 0;
    return kStatusNotRunYet;
  }
  *eventCode = completion_->code;
  return S_OK;
}

HRESULT GrabGraph::CancelDefaultHandling(LONG /*code*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::RestoreDefaultHandling(LONG /*code*/) {
  return E_NOTIMPL;
}

HRESULT GrabGraph::FreeEventParams(LONG /*code*/, LONG_PTR /*param1*/, LONG_PTR /*param2*/) {
  return S_OK;  // the parameters are plain values
}

}  // namespace platform::components
