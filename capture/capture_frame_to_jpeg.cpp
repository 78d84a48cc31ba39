#include "capture/capture_frame_to_jpeg.h"

#include <optional>

#include "capture/grab_one_frame.h"
#include "capture/media_type.h"
#include "common/owned_interface.h"
#include "common/status.h"
#include "platform/com.h"
#include "platform/media_detector.h"

namespace {

// Hands the detector the file through an automation string that lives for
// the call only.
HRESULT OpenVideo(IMediaDet& detector, LPCWSTR videoPath) {
  BSTR name = SysAllocString(videoPath);
  const HRESULT hr = detector.put_Filename(name);
  SysFreeString(name);
  return hr;
}

// Examines the streams in index order and stores the first video stream's
// index in *chosen; leaves it empty when there is none. Returns the first
// failing call's status.
HRESULT FindFirstVideoStream(IMediaDet& detector, std::optional<LONG>* chosen) {
  LONG count = 0;
  HRESULT hr = detector.get_OutputStreams(&count);
  if (FAILED(hr)) {
    return hr;
  }
  for (LONG index = 0; index < count; ++index) {
    AM_MEDIA_TYPE type{};
    hr = detector.put_CurrentStream(index);
    if (FAILED(hr)) {
      return hr;
    }
    hr = detector.get_StreamMediaType(&type);
    if (FAILED(hr)) {
      return hr;
    }
    const bool is_video = IsEqualGUID(type.majortype, MEDIATYPE_Video);
    ReleaseMediaTypeFields(type);
    if (is_video) {
      *chosen = index;
      return S_OK;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT CaptureFrameToJpeg(LPCWSTR videoPath, LPCWSTR outputPath, double seconds) {
  return CaptureFrameToJpegWithRunStatus(videoPath, outputPath, seconds, nullptr);
}

HRESULT CaptureFrameToJpegWithRunStatus(LPCWSTR videoPath, LPCWSTR outputPath, double seconds,
                                        HRESULT* runStatus) {
  if (runStatus != nullptr) {
    *runStatus = S_OK;
  }
  OwnedInterface<IMediaDet> detector;
  HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                detector.ReceiveVoid());
  if (FAILED(hr)) {
    return hr;
  }
  hr = OpenVideo(*detector.Get(), videoPath);
  if (FAILED(hr)) {
    return hr;
  }
  std::optional<LONG> chosen;
  hr = FindFirstVideoStream(*detector.Get(), &chosen);
  if (FAILED(hr)) {
    return hr;
  }
  if (!chosen) {
    return kStatusNoVideoStream;
  }
  // The grab acts on the current stream: select it explicitly rather than
  // rely on where the search stopped.
  detector->put_CurrentStream(*chosen);
  return GrabOneFrame(*detector.Get(), seconds, outputPath, runStatus);
}
