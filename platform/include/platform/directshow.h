// Media types, filters and the filter graph's control and event interfaces.
#pragma once

#include "platform/unknown.h"

// ---------------------------------------------------------------------------
// Media and format identifiers.

// {73646976-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {73647561-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {73747874-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIATYPE_Text = {
    0x73747874, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {E436EB83-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// {E436EB7D-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIASUBTYPE_RGB24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Subtypes of compressed video are the four-character code in Data1 of this
// base: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
inline constexpr GUID FourCcSubtype(DWORD fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// {05589F80-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_VideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {0F6417D6-C318-11D0-A43F-00A0C9223196}
inline constexpr GUID FORMAT_None = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// ---------------------------------------------------------------------------
// Status values of the media platform.

inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeFailure(0x80040200);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeFailure(0x80040209);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeFailure(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeFailure(0x8004020D);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeFailure(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeFailure(0x80040217);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeFailure(0x80040227);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeFailure(0x8004022F);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeFailure(0x80040240);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeFailure(0x80040265);

// The stream's pictures are encrypted (Common Encryption in MP4, encrypted
// blocks in Matroska/WebM), so decoding them without the key gives noise.
// DirectShow has no status for this: its one copy-protection code,
// VFW_E_COPYPROT_FAILED, says that protection could not be switched on for
// the output, the opposite situation. So this platform adds its own in
// FACILITY_ITF, outside the codes DirectShow (0x0200-0x03FF) and its editing
// services (0x0400-0x04FF) use.
inline constexpr HRESULT MEDIA_E_ENCRYPTED_STREAM = MakeFailure(0x80040500);

// The stream is Dolby Vision without a base layer any other decoder can
// show (profile 5): its pictures need the Dolby Vision reshaping that this
// platform does not do, and read as plain video they come out green and
// purple. Beside MEDIA_E_ENCRYPTED_STREAM, for the same reason.
inline constexpr HRESULT MEDIA_E_DOLBY_VISION_ONLY = MakeFailure(0x80040501);

// ---------------------------------------------------------------------------
// Records.

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // from CoTaskMemAlloc
};

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// Packed to 2 bytes, as the platform lays it out: 18 bytes, no tail padding.
#pragma pack(push, 2)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct IFilterGraph;

struct FILTER_INFO {
  WCHAR achName[128];
  IFilterGraph* pGraph;  // a counted reference, or null
};

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
using OAFilterState = LONG;
using OAEVENT = LONG_PTR;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// Event codes.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;

// ---------------------------------------------------------------------------
// Interfaces. Operations keep the platform's published order; those this
// platform does not offer return E_NOTIMPL.

struct IPin;
struct IEnumPins;
struct IEnumFilters;
struct IReferenceClock;
struct IMediaSample;

// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689F-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFilterGraph = {
    0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B6-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaEvent = {
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010C-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {56A86899-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaFilter = {
    0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IPersist : IUnknown {
  static constexpr const IID& kIid = IID_IPersist;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
  static constexpr const IID& kIid = IID_IMediaFilter;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  static constexpr const IID& kIid = IID_IBaseFilter;
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  // Fills the name and a counted reference to the graph that holds the
  // filter (null when it is in none); the caller releases pGraph.
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

struct IFilterGraph : IUnknown {
  static constexpr const IID& kIid = IID_IFilterGraph;
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IDispatch : IUnknown {
  static constexpr const IID& kIid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPWSTR* names, UINT count, LCID locale, LONG* ids) = 0;
  virtual HRESULT Invoke(LONG id, REFIID iid, LCID locale, WORD flags, void* params, void* result,
                         void* exception, UINT* argError) = 0;
};

struct IMediaControl : IDispatch {
  static constexpr const IID& kIid = IID_IMediaControl;
  // Starts streaming from the current position. May return S_FALSE when the
  // graph is still changing state; completion is reported through IMediaEvent.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(BSTR file) = 0;
  virtual HRESULT AddSourceFilter(BSTR file, IDispatch** filter) = 0;
  virtual HRESULT get_FilterCollection(IDispatch** collection) = 0;
  virtual HRESULT get_RegFilterCollection(IDispatch** collection) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IDispatch {
  static constexpr const IID& kIid = IID_IMediaEvent;
  virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  // Waits until the running graph has completed (EC_COMPLETE) or aborted;
  // timeoutMs of INFINITE (-1) waits without a limit.
  virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) = 0;
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};
