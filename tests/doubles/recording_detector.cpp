/*
 * Plays a media detector to code that creates one through COM, with answers read from a script and
 * calls written to one journal. Register puts the factory in COM's class table. From there a
 * caller goes from the detector to its grabber, from the grabber to the filter, from the filter to
 * the graph, and from the graph to its event and control objects. RecordingDetector owns these
 * objects outright, so reference counts only measure the caller's bookkeeping and free nothing.
 * Once the caller is done, Releases gives the order in which it let go and Leaks what it still
 * holds.
 */
#include "doubles/recording_detector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/com.h"

namespace doubles {

// Taking a reference leaves no journal entry; a missing release shows up later as a count above
// zero in Leaks.
ULONG RecordedObject::RecordAddRef() {
  return ++references_;
}

// The release is journaled before the count is looked at, so one release too many leaves two
// entries: "release filter", then "OVER-RELEASE filter". Returning early at zero keeps the
// unsigned count from wrapping to a huge value that Leaks would report.
ULONG RecordedObject::RecordRelease() {
  owner_.Append("release " + name_);
  if (references_ == 0) {
    owner_.Append("OVER-RELEASE " + name_);
    return 0;
  }
  return --references_;
}

void RecordedObject::Record(const std::string& call) {
  owner_.Append(name_ + "." + call);
}

namespace {

// Each COM interface declares these three methods as its own virtuals, so the counting in
// RecordedObject cannot override them by inheritance alone. The macro forwards them in each class,
// which must supply a Query method saying which interfaces it answers for.
#define RECORDED_UNKNOWN                                    \
  HRESULT QueryInterface(REFIID iid, void** out) override { \
    return Query(iid, out);                                 \
  }                                                         \
  ULONG AddRef() override {                                 \
    return RecordAddRef();                                  \
  }                                                         \
  ULONG Release() override {                                \
    return RecordRelease();                                 \
  }

// An uncompressed 24-bit frame of that size, bottom-up for a positive height.
BITMAPINFOHEADER Rgb24Header(LONG width, LONG height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // The height is widened to 64 bits before it is negated, because the most negative LONG has no
  // positive counterpart of its own width.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  // DIB rows are padded to a multiple of four bytes: a 3 by -2 frame has 9 bytes of pixels in a
  // row, stored as 12, so its image size is 24.
  header.biSizeImage = static_cast<DWORD>(DibStride(static_cast<std::uint64_t>(width), 24) *
                                          static_cast<std::uint64_t>(rows));
  return header;
}

// An object with no interface beyond IUnknown. It fills the pUnk field of media types, so that a
// caller who forgets to release that field is caught by name.
class PlainUnknown final : public IUnknown, public RecordedObject {
 public:
  using RecordedObject::RecordedObject;
  RECORDED_UNKNOWN
 private:
  HRESULT Query(REFIID iid, void** out) {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

// Hands out `self` for IUnknown and iid, and nothing else.
template <class Interface>
HRESULT QuerySingle(Interface* self, REFIID iid, void** out) {
  *out = nullptr;
  // The interface's own kIid is compared here, so a class built on this helper needs only to name
  // its interface as the template argument.
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, Interface::kIid)) {
    return E_NOINTERFACE;
  }
  *out = self;
  // COM hands out an interface pointer with a reference the caller must release. A refused request
  // takes none, and its out pointer stays null.
  self->AddRef();
  return S_OK;
}

class Event final : public IMediaEvent, public RecordedObject {
 public:
  using RecordedObject::RecordedObject;
  RECORDED_UNKNOWN
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
  HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  HRESULT GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) override { return E_NOTIMPL; }
  // Reports completion at once, whatever the timeout; the timeout asked for can be checked only in
  // the journal.
  HRESULT WaitForCompletion(LONG timeout, LONG* code) override {
    Record("WaitForCompletion(" + std::to_string(timeout) + ")");
    *code = EC_COMPLETE;
    return S_OK;
  }
  HRESULT CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
  HRESULT RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }

 private:
  HRESULT Query(REFIID iid, void** out) { return QuerySingle<IMediaEvent>(this, iid, out); }
};

// Only Run has an effect here, and that is a journal entry and the scripted result. No frame
// depends on it: the grabber delivers its buffer whether or not the graph was run.
class Control final : public IMediaControl, public RecordedObject {
 public:
  using RecordedObject::RecordedObject;
  RECORDED_UNKNOWN
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
  HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT Run() override {
    Record("Run()");
    return owner_.script().run;
  }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }

 private:
  HRESULT Query(REFIID iid, void** out) { return QuerySingle<IMediaControl>(this, iid, out); }
};

class Graph final : public IFilterGraph, public RecordedObject {
 public:
  Graph(RecordingDetector& owner, Event& event, Control& control)
      : RecordedObject(owner, "graph"), event_(event), control_(control) {}
  RECORDED_UNKNOWN
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

 private:
  // The graph's control and event interfaces are objects of their own here,
  // so that the journal can tell their releases apart.
  HRESULT Query(REFIID iid, void** out) {
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IMediaEvent)) {
      Record("QueryInterface(IMediaEvent)");
      // The request is journaled even when the script refuses it. When granted, the reference is
      // counted on the event object and not on the graph, so each must be released for itself.
      return owner_.script().event_present ? event_.QueryInterface(iid, out) : E_NOINTERFACE;
    }
    if (IsEqualGUID(iid, IID_IMediaControl)) {
      Record("QueryInterface(IMediaControl)");
      return owner_.script().control_present ? control_.QueryInterface(iid, out) : E_NOINTERFACE;
    }
    return QuerySingle<IFilterGraph>(this, iid, out);
  }
  Event& event_;
  Control& control_;
};

class Filter final : public IBaseFilter, public RecordedObject {
 public:
  Filter(RecordingDetector& owner, Graph& graph) : RecordedObject(owner, "filter"), graph_(graph) {}
  RECORDED_UNKNOWN
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO* info) override {
    Record("QueryFilterInfo()");
    // The caller must pass a structure whose name is zeroed. The loop stops at the first unit that
    // is not, so one bad call leaves one complaint however much of the name is dirty.
    for (WCHAR unit : info->achName) {
      if (unit != 0) {
        owner_.Append("FILTER_INFO NOT CLEARED");
        break;
      }
    }
    // On failure pGraph is left as the caller set it, and no reference is taken.
    if (FAILED(owner_.script().query_filter_info)) {
      return owner_.script().query_filter_info;
    }
    // A filter can also succeed while belonging to no graph: pGraph is then not written, so a
    // caller sees null only if it cleared the field first.
    if (owner_.script().graph_present) {
      // The graph pointer carries a reference, which the caller has to release along with its
      // others.
      graph_.AddRef();
      info->pGraph = &graph_;
    }
    return owner_.script().query_filter_info;
  }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

 private:
  HRESULT Query(REFIID iid, void** out) { return QuerySingle<IBaseFilter>(this, iid, out); }
  Graph& graph_;
};

class Grabber final : public ISampleGrabber, public RecordedObject {
 public:
  Grabber(RecordingDetector& owner, Filter& filter, PlainUnknown& connected_unknown)
      : RecordedObject(owner, "grabber"), filter_(filter), connected_unknown_(connected_unknown) {}
  RECORDED_UNKNOWN
  HRESULT SetOneShot(BOOL one_shot) override {
    Record("SetOneShot(" + std::to_string(one_shot) + ")");
    return S_OK;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // On success the caller owns two things inside the type: the format block, to be freed with
  // CoTaskMemFree, and a reference on pUnk. On a scripted failure the type is not touched and
  // nothing is owed.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
    Record("GetConnectedMediaType()");
    const DetectorScript& script = owner_.script();
    if (FAILED(script.get_connected_media_type)) {
      return script.get_connected_media_type;
    }
    std::memset(type, 0, sizeof *type);
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->formattype = script.connected_format_type;
    type->cbFormat = script.connected_format_bytes;
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
    std::memset(type->pbFormat, 0, type->cbFormat);
    // The script sets the block's size freely. One too small for a VIDEOINFOHEADER stays all
    // zeros, since writing the header would run past its end; this lets a test offer a truncated
    // format.
    if (type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      auto* format = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
      format->bmiHeader = FrameHeader();
    }
    connected_unknown_.AddRef();
    type->pUnk = &connected_unknown_;
    return S_OK;
  }
  HRESULT SetBufferSamples(BOOL buffer) override {
    Record("SetBufferSamples(" + std::to_string(buffer) + ")");
    return S_OK;
  }
  // Callers use this twice: with a null buffer to learn the size, then with a buffer and its size
  // in bytes, although the pointer is to LONG.
  HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override {
    const DetectorScript& script = owner_.script();
    const LONG frame_bytes = static_cast<LONG>(FrameHeader().biSizeImage);
    // A negative scripted size stands for the frame's true size; zero or more is reported as it
    // is, right or wrong.
    const LONG reported =
        script.reported_buffer_size < 0 ? frame_bytes : script.reported_buffer_size;
    if (buffer == nullptr) {
      Record("GetCurrentBuffer(size)");
      *size = reported;
      return S_OK;
    }
    Record("GetCurrentBuffer(" + std::to_string(*size) + " bytes)");
    // Only the copying call can fail by script; the size query before it has already returned.
    // Neither the buffer nor the size is changed.
    if (FAILED(script.copy_buffer)) {
      return script.copy_buffer;
    }
    // The smaller of the two sizes is filled: room for 100 bytes and a reported 24 gives 24. A
    // scripted claim changes just the number handed back, not how many bytes are written.
    const LONG copied = std::min(*size, reported);
    std::memset(buffer, 0x80, static_cast<std::size_t>(copied));
    *size = script.claimed_copy_size < 0 ? copied : script.claimed_copy_size;
    // Any success code in the script, S_FALSE for one, reaches the caller unchanged.
    return script.copy_buffer;
  }
  HRESULT GetCurrentSample(IMediaSample**) override { return E_NOTIMPL; }
  // The callback is neither kept nor called, and no reference to it is taken; the journal notes
  // only whether one was given.
  HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) override {
    Record(std::string("SetCallback(") + (callback ? "callback" : "null") + ", " +
           std::to_string(which) + ")");
    return S_OK;
  }

  // The connected media type and the buffer size both come from this header, so they agree unless
  // the script overrides the size.
  BITMAPINFOHEADER FrameHeader() const {
    return Rgb24Header(owner_.script().frame_width, owner_.script().frame_height);
  }

 private:
  HRESULT Query(REFIID iid, void** out) {
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IBaseFilter)) {
      Record("QueryInterface(IBaseFilter)");
      // The filter is an object apart from the grabber, with its own count, so the journal shows
      // which of the two views was released.
      return owner_.script().filter_view_present ? filter_.QueryInterface(iid, out) : E_NOINTERFACE;
    }
    return QuerySingle<ISampleGrabber>(this, iid, out);
  }
  Filter& filter_;
  PlainUnknown& connected_unknown_;
};

class Detector final : public IMediaDet, public RecordedObject {
 public:
  Detector(RecordingDetector& owner, Grabber& grabber, PlainUnknown& stream_unknown)
      : RecordedObject(owner, "detector"), grabber_(grabber), stream_unknown_(stream_unknown) {}
  RECORDED_UNKNOWN
  HRESULT get_Filter(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_Filter(IUnknown*) override { return E_NOTIMPL; }
  // The count is written even when the scripted result is a failure, so a caller that ignores the
  // result still gets a plausible number.
  HRESULT get_OutputStreams(LONG* count) override {
    Record("get_OutputStreams()");
    *count = static_cast<LONG>(owner_.script().stream_major_types.size());
    return owner_.script().get_output_streams;
  }
  HRESULT get_CurrentStream(LONG*) override { return E_NOTIMPL; }
  HRESULT put_CurrentStream(LONG index) override {
    Record("put_CurrentStream(" + std::to_string(index) + ")");
    // The index is kept even if the scripted result is a failure, and its range is not checked
    // here; it is used when the stream's media type is asked for.
    current_ = index;
    return owner_.script().put_current_stream;
  }
  HRESULT get_StreamType(GUID*) override { return E_NOTIMPL; }
  HRESULT get_StreamTypeB(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_StreamLength(double*) override { return E_NOTIMPL; }
  HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Filename(BSTR name) override {
    // Only the name's length is journaled, so entries do not vary with the text of the path.
    Record("put_Filename(" + std::to_string(SysStringLen(name)) + " units)");
    return owner_.script().put_filename;
  }
  HRESULT GetBitmapBits(double seconds, LONG* size, char* buffer, LONG width,
                        LONG height) override {
    // Seconds are cut to whole ones in the journal: 1.9 is written as 1. A null buffer is noted as
    // "size", which tells the size query from the copy.
    Record("GetBitmapBits(" + std::to_string(static_cast<long long>(seconds)) + ", " +
           std::to_string(width) + "x" + std::to_string(height) + ", " +
           (buffer == nullptr ? std::string("size") : std::to_string(*size) + " bytes") + ")");
    const DetectorScript& script = owner_.script();
    if (FAILED(script.get_bitmap_bits)) {
      return script.get_bitmap_bits;
    }
    const BITMAPINFOHEADER header = Rgb24Header(width, height);
    // The result is a header followed by its pixels. For 160 by 96, rows take 480 bytes, so the
    // whole is 40 + 46080 = 46120.
    const auto whole = static_cast<LONG>(sizeof header + header.biSizeImage);
    const LONG reported = script.reported_bits_size < 0 ? whole : script.reported_bits_size;
    if (buffer == nullptr) {
      *size = reported;
      return S_OK;
    }
    // A negative size from the caller or a cap below the full image is honoured: the copy is held
    // between zero and the smaller of the two.
    const auto copied = static_cast<std::size_t>(std::max<LONG>(0, std::min(*size, reported)));
    std::memset(buffer, 0x80, copied);
    // The header goes over the grey fill and is cut short if the copy is smaller than it, so no
    // byte past the copied length is written.
    std::memcpy(buffer, &header, std::min(sizeof header, copied));
    *size = static_cast<LONG>(copied);
    return S_OK;
  }
  HRESULT WriteBitmapBits(double, LONG, LONG, BSTR) override { return E_NOTIMPL; }
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override {
    Record("get_StreamMediaType()");
    const DetectorScript& script = owner_.script();
    if (FAILED(script.get_stream_media_type)) {
      return script.get_stream_media_type;
    }
    // The check comes before any field is written, or the detector's own values would be taken for
    // the caller's leftovers. It looks at raw bytes, so one stray byte anywhere in the structure
    // is noticed.
    for (std::size_t i = 0; i < sizeof *type; ++i) {
      if (reinterpret_cast<const BYTE*>(type)[i] != 0) {
        owner_.Append("MEDIA TYPE NOT CLEARED");
        break;
      }
    }
    // An index outside the scripted streams makes at() throw; a negative one becomes a huge
    // unsigned value and throws too.
    type->majortype = script.stream_major_types.at(static_cast<std::size_t>(current_));
    if (script.stream_type_has_unowned_block) {
      static BYTE not_owned[8];
      // The block's size is not set, so it remains zero in a cleared structure. A caller that goes
      // by cbFormat and not by the pointer frees nothing.
      type->pbFormat = not_owned;  // freeing it would crash the test
    }
    if (script.stream_type_has_unknown) {
      stream_unknown_.AddRef();
      type->pUnk = &stream_unknown_;
    }
    return S_OK;
  }
  HRESULT GetSampleGrabber(ISampleGrabber** grabber) override {
    Record("GetSampleGrabber()");
    *grabber = nullptr;
    if (owner_.script().sample_grabber_present) {
      grabber_.AddRef();
      *grabber = &grabber_;
    }
    // The result and the pointer are scripted separately, so a success with a null grabber can be
    // played, as can a failure that still hands out a reference.
    return owner_.script().get_sample_grabber;
  }
  HRESULT get_FrameRate(double*) override { return E_NOTIMPL; }
  HRESULT EnterBitmapGrabMode(double seconds) override {
    Record("EnterBitmapGrabMode(" + std::to_string(static_cast<long long>(seconds)) + ")");
    return owner_.script().enter_bitmap_grab_mode;
  }

 private:
  HRESULT Query(REFIID iid, void** out) { return QuerySingle<IMediaDet>(this, iid, out); }
  Grabber& grabber_;
  PlainUnknown& stream_unknown_;
  LONG current_ = 0;
};

// The runtime's references to the factory are its own business: not journaled.
class Factory final : public IClassFactory {
 public:
  Factory(RecordingDetector& owner, Detector& detector) : owner_(owner), detector_(detector) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return QuerySingle<IClassFactory>(this, iid, out);
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  // Every creation yields the same detector, so the chosen stream and the reference count carry
  // over from one to the next.
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    *out = nullptr;
    if (FAILED(owner_.script().create)) {
      return owner_.script().create;
    }
    // This query takes the caller's first reference, or refuses an interface the detector lacks;
    // adding another here would show up as a leak.
    return detector_.QueryInterface(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  RecordingDetector& owner_;
  Detector& detector_;
  ULONG references_ = 0;
};

#undef RECORDED_UNKNOWN

}  // namespace

struct RecordingDetector::Objects {
  explicit Objects(RecordingDetector& owner)
      : stream_unknown(owner, "stream-type-unknown"),
        connected_unknown(owner, "connected-type-unknown"),
        event(owner, "event"),
        control(owner, "control"),
        graph(owner, event, control),
        filter(owner, graph),
        grabber(owner, filter, connected_unknown),
        detector(owner, grabber, stream_unknown),
        factory(owner, detector) {}

  // The factory is left out because the runtime, not the caller under test, holds it. This order
  // is also the order of the entries in Leaks.
  std::vector<const RecordedObject*> All() const {
    return {&stream_unknown, &connected_unknown, &event,   &control, &graph,
            &filter,         &grabber,           &detector};
  }

  // Members are built in the order declared here, whatever the constructor's list says. Each
  // stands after the ones it is given references to, and a new object must keep to that.
  PlainUnknown stream_unknown;
  PlainUnknown connected_unknown;
  Event event;
  Control control;
  Graph graph;
  Filter filter;
  Grabber grabber;
  Detector detector;
  Factory factory;
};

RecordingDetector::RecordingDetector(DetectorScript script)
    : script_(std::move(script)), objects_(new Objects(*this)) {}

RecordingDetector::~RecordingDetector() {
  // A zero cookie means the class was not registered. Revoking comes before the delete, because
  // the runtime can hold the factory until then and would be left with a dangling pointer.
  if (cookie_ != 0) {
    CoRevokeClassObject(cookie_);
  }
  delete objects_;
}

void RecordingDetector::Register() {
  // With multiple use, one registration serves any number of creations until the cookie is
  // revoked.
  if (FAILED(CoRegisterClassObject(CLSID_MediaDet, &objects_->factory, CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie_))) {
    throw std::runtime_error("cannot register the recording detector");
  }
}

std::vector<std::string> RecordingDetector::Releases() const {
  std::vector<std::string> releases;
  for (const std::string& entry : journal_) {
    // The prefix counts only at the start of an entry, and its 8 characters are cut off: "release
    // graph" gives "graph". An over-release appears as one more plain release, since its own entry
    // starts differently.
    if (entry.rfind("release ", 0) == 0) {
      releases.push_back(entry.substr(8));
    }
  }
  return releases;
}

std::vector<std::string> RecordingDetector::Leaks() const {
  std::vector<std::string> leaks;
  for (const RecordedObject* object : objects_->All()) {
    // A grabber still held once gives "grabber=1". Over-releases do not show here, because the
    // count stops at zero; they must be looked for in the journal.
    if (object->references() != 0) {
      leaks.push_back(object->name() + "=" + std::to_string(object->references()));
    }
  }
  return leaks;
}

}  // namespace doubles
