/*
 * Runs the capture as a chain of steps on one media detector: create it, open the video, find a
 * video stream, select it and grab the frame. A failure to create, open or search returns its
 * status at once, before the grab is tried.
 */
#include "capture/capture_frame_to_jpeg.h"

#include <optional>

#include "capture/grab_one_frame.h"
#include "capture/open_video_stream.h"
#include "common/owned_interface.h"
#include "common/status.h"
#include "platform/com.h"
#include "platform/media_detector.h"

HRESULT CaptureFrameToJpeg(LPCWSTR videoPath, LPCWSTR outputPath, double seconds) {
  return CaptureFrameToJpegWithRunStatus(videoPath, outputPath, seconds, nullptr);
}

HRESULT CaptureFrameToJpegWithRunStatus(LPCWSTR videoPath, LPCWSTR outputPath, double seconds,
                                        HRESULT* runStatus) {
  // Set before any step can fail, so a caller that gets an early error finds S_OK here and not a
  // stale value.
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
