/*
 * Keeps the connected format and at most one frame, which its user copies out in bytes. The graph
 * joins the grabber first and connects it second, because JoinFilterGraph clears the connection.
 * On each run BeginStream empties the sample and Receive may fill it. GetCurrentBuffer then reads
 * that sample as often as asked, until the next run drops it.
 */
#include "components/sample_grabber.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "com/not_offered.h"
#include "components/rgb24_format.h"

namespace platform::components {

namespace {

// {C1F400A0-3F08-11D3-9F0B-006008039E37}
constexpr CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

}  // namespace

SampleGrabber* SampleGrabber::Create() {
  return new (std::nothrow) SampleGrabber();
}

// The pointer leaves as void*, so it must already be of the exact interface asked for; both are
// reached through IBaseFilter, which derives from them.
void* SampleGrabber::FindExtraInterface(REFIID iid) {
  IBaseFilter* filter = this;
  if (IsEqualGUID(iid, IID_IMediaFilter)) {
    return static_cast<IMediaFilter*>(filter);
  }
  if (IsEqualGUID(iid, IID_IPersist)) {
    return static_cast<IPersist*>(filter);
  }
  return nullptr;
}

void SampleGrabber::Connect(const VIDEOINFOHEADER& format) {
  connection_ = format;
}

void SampleGrabber::BeginStream() {
  sample_.reset();
}

void SampleGrabber::Receive(picture::FrameBytes&& frame) {
  // Buffering has to be on before the frame arrives: turning it on afterwards recovers nothing,
  // and turning it off later keeps a frame already held.
  if (connection_ && buffer_samples_) {
    sample_ = std::move(frame);
  }
}

HRESULT SampleGrabber::SetOneShot(BOOL /*oneShot*/) {
  return S_OK;
}

HRESULT SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* /*type*/) {
  return E_NOTIMPL;
}

HRESULT SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    return E_POINTER;
  }
  if (!connection_) {
    return VFW_E_NOT_CONNECTED;
  }
  return DescribeRgb24MediaType(*connection_, type);
}

HRESULT SampleGrabber::SetBufferSamples(BOOL buffer) {
  buffer_samples_ = buffer != FALSE;
  return S_OK;
}

HRESULT SampleGrabber::GetCurrentBuffer(LONG* bufferSize, LONG* buffer) {
  if (bufferSize == nullptr) {
    return E_POINTER;
  }
  if (!sample_) {
    *bufferSize = 0;
    return kStatusNoBufferedFrame;
  }
  // Frames never exceed a LONG: the connection format refuses larger ones.
  const auto size = static_cast<LONG>(sample_->size());
  // A null buffer asks for the size only, so callers can allocate and call again.
  if (buffer == nullptr) {
    *bufferSize = size;
    return S_OK;
  }
  // The caller's capacity is left unchanged on failure. For a frame of 6,220,800 bytes, a capacity
  // of 6,000,000 copies nothing, and the needed size has to come from a call with a null buffer.
  if (*bufferSize < size) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, sample_->data(), sample_->size());
  *bufferSize = size;
  return S_OK;
}

HRESULT SampleGrabber::GetCurrentSample(IMediaSample** sample) {
  return NotOffered(sample);
}

HRESULT SampleGrabber::SetCallback(ISampleGrabberCB* callback, LONG whichMethod) {
  // The method is checked before the callback, so an unknown method fails even when callback is
  // null.
  if (whichMethod != static_cast<LONG>(Callback::kSample) &&
      whichMethod != static_cast<LONG>(Callback::kBuffer)) {
    return E_INVALIDARG;
  }
  return callback == nullptr ? S_OK : E_NOTIMPL;
}

HRESULT SampleGrabber::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) {
    return E_POINTER;
  }
  *clsid = kClsidSampleGrabber;
  return S_OK;
}

HRESULT SampleGrabber::Stop() {
  return E_NOTIMPL;
}

HRESULT SampleGrabber::Pause() {
  return E_NOTIMPL;
}

HRESULT SampleGrabber::Run(REFERENCE_TIME /*start*/) {
  return E_NOTIMPL;
}

HRESULT SampleGrabber::GetState(DWORD /*timeoutMs*/, FILTER_STATE* state) {
  return NotOffered(state);
}

HRESULT SampleGrabber::SetSyncSource(IReferenceClock* /*clock*/) {
  return E_NOTIMPL;
}

HRESULT SampleGrabber::GetSyncSource(IReferenceClock** clock) {
  return NotOffered(clock);
}

HRESULT SampleGrabber::EnumPins(IEnumPins** pins) {
  return NotOffered(pins);
}

HRESULT SampleGrabber::FindPin(LPCWSTR /*id*/, IPin** pin) {
  return NotOffered(pin);
}

HRESULT SampleGrabber::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) {
    return E_POINTER;
  }
  std::memcpy(info->achName, name_, sizeof(name_));
  info->pGraph = graph_;
  if (graph_ != nullptr) {
    // The caller receives its own reference and must release pGraph; graph_ itself is not counted.
    graph_->AddRef();
  }
  return S_OK;
}

HRESULT SampleGrabber::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  graph_ = graph;
  // The format belonged to the previous graph. The sample is not cleared here, so a frame already
  // grabbed can still be read after leaving.
  connection_.reset();
  // QueryFilterInfo copies the whole array, so the tail of a longer earlier name must not remain.
  std::fill(std::begin(name_), std::end(name_), u'\0');
  if (graph != nullptr && name != nullptr) {
    // Names longer than the record holds are cut; the last unit stays null.
    for (std::size_t i = 0; i + 1 < std::size(name_) && name[i] != u'\0'; ++i) {
      name_[i] = name[i];
    }
  }
  return S_OK;
}

HRESULT SampleGrabber::QueryVendorInfo(LPWSTR* info) {
  return NotOffered(info);
}

}  // namespace platform::components
