/*
 * Runs one capture from opening the video to handing the frame to the JPEG writer, recording each
 * finding in ShotFacts. CaptureShot selects the stream, resolves the time against its length, and
 * asks ReadPictureSize for the full size before deciding how to take the picture. An unchanged
 * size goes to GrabOneFrame, a smaller one to WriteFittedFrame. One detector serves all the steps,
 * so their order matters.
 */
#include "app/shot_capture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "capture/grab_one_frame.h"
#include "capture/media_type.h"
#include "capture/open_video_stream.h"
#include "common/owned_interface.h"
#include "common/status.h"
#include "imaging/write_frame_as_jpeg.h"
#include "platform/com.h"

namespace {

// A frame whose start the time falls on, within rounding of the seconds, is
// the one on screen.
constexpr double kFrameTimeTolerance = 1e-6;

// The upright picture's size as the graph of bitmap-grab mode delivers it,
// read from its grabber's connection. Builds the graph; reads no frame.
HRESULT ReadPictureSize(IMediaDet& detector, double seconds, PictureSize* size) {
  HRESULT hr = detector.EnterBitmapGrabMode(seconds);
  if (FAILED(hr)) {
    return hr;
  }
  OwnedInterface<ISampleGrabber> grabber;
  hr = detector.GetSampleGrabber(grabber.Receive());
  // A success without an interface is turned into a failure, so the caller does not go on with a
  // size that was never set.
  if (FAILED(hr) || !grabber) {
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  AM_MEDIA_TYPE connected{};
  hr = grabber->GetConnectedMediaType(&connected);
  if (FAILED(hr)) {
    return hr;
  }
  // The format block may be read as a VIDEOINFOHEADER only when its type says so and it is long
  // enough.
  const bool acceptable = IsEqualGUID(connected.formattype, FORMAT_VideoInfo) &&
                          connected.pbFormat != nullptr &&
                          connected.cbFormat >= sizeof(VIDEOINFOHEADER);
  if (acceptable) {
    VIDEOINFOHEADER format{};
    std::memcpy(&format, connected.pbFormat, sizeof format);
    size->width = format.bmiHeader.biWidth;
    // A bitmap header marks top-down rows with a negative height; the size needs only its
    // magnitude.
    size->height = std::abs(format.bmiHeader.biHeight);
  }
  // The format block belongs to this caller, so it is released whether or not it was acceptable,
  // and only after the size has been copied out.
  ReleaseMediaTypeFields(connected);
  return acceptable ? S_OK : kStatusUnacceptableFormat;
}

// The frame at `seconds` at the fitted size, written as stillgrab writes
// its pictures. GetBitmapBits's status.
HRESULT WriteFittedFrame(IMediaDet& detector, double seconds, PictureSize size,
                         LPCWSTR outputPath) {
  LONG bytes = 0;
  // With no buffer, the call only reports how many bytes the frame needs at this size; the second
  // call fills them in.
  HRESULT hr = detector.GetBitmapBits(seconds, &bytes, nullptr, size.width, size.height);
  if (FAILED(hr)) {
    return hr;
  }
  // The nothrow form gives null instead of an exception, so running out of memory is reported as a
  // status like other failures.
  const std::unique_ptr<char[]> bits(new (std::nothrow) char[static_cast<ULONG>(bytes)]);
  if (!bits) {
    return kStatusPixelBufferAllocationFailed;
  }
  hr = detector.GetBitmapBits(seconds, &bytes, bits.get(), size.width, size.height);
  if (FAILED(hr)) {
    return hr;
  }
  // The buffer holds the bitmap header with the pixels right behind it. The writer takes ownership
  // of the pixels alone, hence the second allocation and copy.
  BITMAPINFOHEADER header{};
  std::memcpy(&header, bits.get(), sizeof header);
  const auto pixel_bytes = static_cast<ULONG>(bytes) - sizeof header;
  std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[pixel_bytes]);
  if (!pixels) {
    return kStatusPixelBufferAllocationFailed;
  }
  std::memcpy(pixels.get(), bits.get() + sizeof header, pixel_bytes);
  WriteFrameAsJpeg(header, std::move(pixels), outputPath);
  return S_OK;
}

}  // namespace

ShotFacts CaptureShot(const ShotRequest& request) {
  ShotFacts facts;
  OwnedInterface<IMediaDet> detector;
  facts.status = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                  detector.ReceiveVoid());
  if (FAILED(facts.status)) {
    return facts;
  }
  facts.status = OpenVideo(*detector.Get(), request.video);
  if (FAILED(facts.status)) {
    return facts;
  }
  std::optional<LONG> chosen;
  facts.status = FindFirstVideoStream(*detector.Get(), &chosen);
  // Without a stream the status stays successful and has_video_stream stays false, which is how
  // ExplainShot recognises this case.
  if (FAILED(facts.status) || !chosen) {
    return facts;
  }
  facts.has_video_stream = true;
  // Selected before the length and frame rate are asked for, as both describe the current stream.
  detector->put_CurrentStream(*chosen);

  double length = 0;
  // A failed call or a length of zero leaves the fact empty; it is then passed on as 0, which only
  // a percentage cannot do with.
  if (SUCCEEDED(detector->get_StreamLength(&length)) && length > 0) {
    facts.length = length;
  }
  facts.seconds = ResolveShotTime(request.time, facts.length.value_or(0));
  if (!facts.seconds) {
    facts.length_needed = true;
    return facts;
  }
  double rate = 0;
  if (SUCCEEDED(detector->get_FrameRate(&rate)) && rate > 0 && std::isfinite(rate)) {
    // The tolerance offsets floating-point error: 0.29 s at 100 frames a second multiplies to just
    // under 29 and would otherwise floor to 28. At 25 frames a second, 2.5 s gives 62.5 and so
    // frame 62.
    facts.frame = static_cast<LONGLONG>(std::floor(*facts.seconds * rate + kFrameTimeTolerance));
  }

  PictureSize picture;
  facts.status = ReadPictureSize(*detector.Get(), *facts.seconds, &picture);
  if (FAILED(facts.status)) {
    return facts;
  }
  // A 1920 by 1080 picture in a 320 by 320 box becomes 320 by 180; in a box larger than itself it
  // keeps its size and takes the first branch below.
  const PictureSize fitted = request.box ? FitInside(picture, *request.box) : picture;
  facts.size = fitted;
  if (fitted == picture) {
    facts.status = GrabOneFrame(*detector.Get(), *facts.seconds, request.output, &facts.run_status);
  } else {
    // This path leaves run_status at S_OK, so a failure here is explained by its own status.
    facts.status = WriteFittedFrame(*detector.Get(), *facts.seconds, fitted, request.output);
  }
  return facts;
}
