/*
 * Loads a file into the detector, then selects its streams one by one, because the type query
 * takes no index and describes the current stream.
 */
#include "capture/open_video_stream.h"

#include "capture/media_type.h"
#include "platform/com.h"

HRESULT OpenVideo(IMediaDet& detector, LPCWSTR videoPath) {
  BSTR name = SysAllocString(videoPath);
  const HRESULT hr = detector.put_Filename(name);
  SysFreeString(name);
  return hr;
}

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
    // Released before the branch, so neither the early return nor the next pass leaks it.
    ReleaseMediaTypeFields(type);
    if (is_video) {
      *chosen = index;
      return S_OK;
    }
  }
  // Finding no video is still success, so callers must test *chosen.
  return S_OK;
}
