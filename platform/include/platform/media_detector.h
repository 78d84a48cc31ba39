// The media detector and the sample grabber it places in its filter graph.
#pragma once

#include "platform/directshow.h"

// {65BD0711-24D2-4FF7-9324-ED2E5D3ABAFA}
inline constexpr CLSID CLSID_MediaDet = {
    0x65BD0711, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};
// {65BD0710-24D2-4FF7-9324-ED2E5D3ABAFA}
inline constexpr IID IID_IMediaDet = {
    0x65BD0710, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};
// {68332ADF-94BC-4D8B-91CF-61C03A733685}
inline constexpr IID IID_IMediaDetStreamStart = {
    0x68332ADF, 0x94BC, 0x4D8B, {0x91, 0xCF, 0x61, 0xC0, 0x3A, 0x73, 0x36, 0x85}};
// {CD4B5E86-9852-4370-862E-1758054EB3D0}
inline constexpr IID IID_IMediaDetMeasuredLength = {
    0xCD4B5E86, 0x9852, 0x4370, {0x86, 0x2E, 0x17, 0x58, 0x05, 0x4E, 0xB3, 0xD0}};
// {6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}
inline constexpr IID IID_ISampleGrabber = {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
// {0579154A-2B53-4994-B0D0-E773148EFF85}
inline constexpr IID IID_ISampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
// {39B1482A-E28C-4C80-AFA7-6DD6209F269C}
inline constexpr IID IID_IMediaDetFrameChoice = {
    0x39B1482A, 0xE28C, 0x4C80, {0xAF, 0xA7, 0x6D, 0xD6, 0x20, 0x9F, 0x26, 0x9C}};

// What the detector, its grabber and its graph answer, one status for each
// outcome; a caller that explains a missing picture reads these names. The
// platform gives them all the one code VFW_E_WRONG_STATE: which call
// returned it tells them apart.
//
// The grabber holds no frame (GetCurrentBuffer): the run found nothing on
// screen at the time (at or past the end), or it failed, which the graph's
// EC_ERRORABORT event then says.
inline constexpr HRESULT kStatusNoBufferedFrame = VFW_E_WRONG_STATE;
// A call that needs an open file came before a successful put_Filename.
inline constexpr HRESULT kStatusNoFileOpen = VFW_E_WRONG_STATE;
// GetSampleGrabber before EnterBitmapGrabMode; WaitForCompletion before a run.
inline constexpr HRESULT kStatusNotRunYet = VFW_E_WRONG_STATE;
// GetBitmapBits found no frame on screen at the time: it is at or past the
// end of the stream.
inline constexpr HRESULT kStatusNoFrameAtTime = VFW_E_WRONG_STATE;
// get_GrabbedFrameTime when the last grab of the open file delivered no frame.
inline constexpr HRESULT kStatusNoFrameTaken = VFW_E_WRONG_STATE;

// The frames a grab may take at a time (IMediaDetFrameChoice::put_GrabMode).
// The frame on screen then: the default.
inline constexpr LONG kGrabExactFrame = 0;
// The keyframe at or before then, as a decoder shows it when it starts from
// the keyframe a seek lands on, without decoding on to the exact frame: a
// whole picture, for a poster, at the cost of one keyframe's decoding.
inline constexpr LONG kGrabKeyframe = 1;

struct ISampleGrabberCB : IUnknown {
  static constexpr const IID& kIid = IID_ISampleGrabberCB;
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) = 0;
};

struct ISampleGrabber : IUnknown {
  static constexpr const IID& kIid = IID_ISampleGrabber;
  // One-shot: after the first sample the grabber ends the stream, so a
  // running graph completes.
  virtual HRESULT SetOneShot(BOOL oneShot) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  // Fills the whole record; the caller frees pbFormat and releases pUnk.
  // VFW_E_NOT_CONNECTED when the grabber is not connected.
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
  // With buffer null, stores the byte size of the buffered sample in
  // *bufferSize. Otherwise copies the sample into buffer when *bufferSize is
  // large enough (E_OUTOFMEMORY when it is not) and stores its size. With no
  // buffered sample: kStatusNoBufferedFrame and *bufferSize set to 0.
  virtual HRESULT GetCurrentBuffer(LONG* bufferSize, LONG* buffer) = 0;
  virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
  virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) = 0;
};

struct IMediaDet : IUnknown {
  static constexpr const IID& kIid = IID_IMediaDet;
  virtual HRESULT get_Filter(IUnknown** filter) = 0;
  virtual HRESULT put_Filter(IUnknown* filter) = 0;
  virtual HRESULT get_OutputStreams(LONG* count) = 0;
  virtual HRESULT get_CurrentStream(LONG* index) = 0;
  virtual HRESULT put_CurrentStream(LONG index) = 0;
  virtual HRESULT get_StreamType(GUID* majorType) = 0;
  virtual HRESULT get_StreamTypeB(BSTR* majorType) = 0;
  virtual HRESULT get_StreamLength(double* seconds) = 0;
  virtual HRESULT get_Filename(BSTR* name) = 0;
  // Opens the file. A negative status when it cannot be opened as media; the
  // detector then holds nothing open.
  virtual HRESULT put_Filename(BSTR name) = 0;
  // The frame at `seconds` scaled to width x height: a BITMAPINFOHEADER, then
  // the 24-bit rows it describes. With buffer null, the bytes needed go to
  // *bufferSize and nothing is read.
  virtual HRESULT GetBitmapBits(double seconds, LONG* bufferSize, char* buffer, LONG width,
                                LONG height) = 0;
  virtual HRESULT WriteBitmapBits(double seconds, LONG width, LONG height, BSTR file) = 0;
  // Fills the record for the current stream; the caller frees pbFormat with
  // CoTaskMemFree and releases pUnk.
  virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetSampleGrabber(ISampleGrabber** grabber) = 0;
  virtual HRESULT get_FrameRate(double* rate) = 0;
  // Builds the graph for the current stream, positioned at seconds, with a
  // sample grabber connected as RGB24 / FORMAT_VideoInfo.
  virtual HRESULT EnterBitmapGrabMode(double seconds) = 0;
};

// The platform's own extension of the media detector, which the detector
// answers to QueryInterface: which frame its grabs take at a time, and when
// the frame a grab took is shown. An interface of its own, as COM extends a
// published one, so that IMediaDet keeps its shape and every caller of it
// works as before.
struct IMediaDetFrameChoice : IUnknown {
  static constexpr const IID& kIid = IID_IMediaDetFrameChoice;
  // How the grabs that follow choose their frame: the graph EnterBitmapGrabMode
  // builds (a graph built before keeps its mode) and GetBitmapBits.
  // kGrabExactFrame or kGrabKeyframe; E_INVALIDARG for any other value. The
  // mode stays the detector's from one file to the next.
  virtual HRESULT put_GrabMode(LONG mode) = 0;
  virtual HRESULT get_GrabMode(LONG* mode) = 0;
  // When the frame the last grab delivered is shown, in seconds counted as
  // the grab's time is (from the start of the file): the time asked for or
  // before it, or the video's first frame when it starts later. E_POINTER;
  // kStatusNoFileOpen; kStatusNoFrameTaken when the last grab of the open
  // file delivered no frame, or none has run.
  virtual HRESULT get_GrabbedFrameTime(double* seconds) = 0;
};

// What the platform's detector tells beside IMediaDet, which times frames
// from the start of the file but says nothing of where a stream begins on
// that clock: a share of a stream's length (get_StreamLength) is a share
// of the stretch from its first frame, which may be shown after the file's
// start (when sound comes first, or a decoder's delay is not edited out).
struct IMediaDetStreamStart : IUnknown {
  static constexpr const IID& kIid = IID_IMediaDetStreamStart;
  // Where the current stream's first frame is shown, in seconds from the
  // start of the file (the clock of GetBitmapBits and EnterBitmapGrabMode);
  // 0 when it is shown from the file's start or that is not known.
  virtual HRESULT get_StreamStart(double* seconds) = 0;
};

// What a caller asks of the platform's detector beside IMediaDet: that a
// video's length be its own even where its container does not state it.
// Matroska never states a stream's length, nor do raw streams, and an
// unfinished MP4 states a placeholder; the stream is then measured from its
// packets, which costs a seek and a read to the end of the file (bounded).
// A detector not asked never measures: its length is then the container's
// for the stream, else for the file, and get_StreamStart says no more than
// the container does.
struct IMediaDetMeasuredLength : IUnknown {
  static constexpr const IID& kIid = IID_IMediaDetMeasuredLength;
  // Whether each file put_Filename opens from now on has its video streams'
  // lengths measured where the container does not state them; not on a new
  // detector. S_OK.
  virtual HRESULT put_MeasureLengths(BOOL measure) = 0;
};
