/*
 * Runs one capture on a single detector that every step shares, returning early at the first step
 * that fails or has nothing to grab. The plan's time is asked only after the stream is selected,
 * because it may read that stream's facts.
 */
#include "capture/capture_frame.h"

#include "capture/grab_one_frame.h"
#include "capture/open_video_stream.h"
#include "common/owned_interface.h"
#include "common/status.h"
#include "platform/com.h"

HRESULT CaptureFrame(LPCWSTR videoPath, CapturePlan& plan, HRESULT* runStatus) {
  // Set before any step can fail, so the early returns below leave it defined.
  if (runStatus != nullptr) {
    *runStatus = S_OK;
  }
  OwnedInterface<IMediaDet> detector;
  HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                detector.ReceiveVoid());
  if (FAILED(hr)) {
    return hr;
  }
  plan.PrepareDetector(*detector.Get());
  hr = OpenVideo(*detector.Get(), videoPath);
  if (FAILED(hr)) {
    return hr;
  }
  std::optional<LONG> chosen;
  hr = FindFirstVideoStream(*detector.Get(), &chosen);
  if (FAILED(hr)) {
    return hr;
  }
  // The search can succeed and find nothing, so hr alone does not make chosen safe to dereference.
  if (!chosen) {
    return kStatusNoVideoStream;
  }
  // The grab acts on the current stream: select it explicitly rather than
  // rely on where the search stopped.
  detector->put_CurrentStream(*chosen);
  const std::optional<double> seconds = plan.ChooseTime(*detector.Get());
  if (!seconds) {
    return S_OK;
  }
  return GrabOneFrame(*detector.Get(), *seconds, plan, runStatus);
}
