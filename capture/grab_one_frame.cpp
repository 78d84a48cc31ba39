#include "capture/grab_one_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "capture/media_type.h"
#include "common/owned_interface.h"
#include "common/status.h"

namespace {

// The sample is the only thing the grabber should do with a frame: no
// callback, keep one sample, stop the stream after it.
constexpr LONG kCallbackNone = 1;

// Copies the grabber's connected VIDEOINFOHEADER into *format. A failed
// query, another format type, or a block too short to hold the header ends
// the grab; the record is released on every path where it was filled.
HRESULT ReadConnectedFormat(ISampleGrabber& grabber, VIDEOINFOHEADER* format) {
  AM_MEDIA_TYPE connected{};
  const HRESULT hr = grabber.GetConnectedMediaType(&connected);
  if (FAILED(hr)) {
    return hr;  // the record was not filled: nothing to compare or free
  }
  const bool acceptable = IsEqualGUID(connected.formattype, FORMAT_VideoInfo) &&
                          connected.pbFormat != nullptr &&
                          connected.cbFormat >= sizeof(VIDEOINFOHEADER);
  if (acceptable) {
    std::memcpy(format, connected.pbFormat, sizeof(VIDEOINFOHEADER));
  }
  ReleaseMediaTypeFields(connected);
  return acceptable ? S_OK : kStatusUnacceptableFormat;
}

// Takes the graph's control and event interfaces through the filter's graph
// reference, which is given up once both have their own.
HRESULT FindGraphInterfaces(IBaseFilter& filter, OwnedInterface<IMediaEvent>* event,
                            OwnedInterface<IMediaControl>* control) {
  FILTER_INFO info{};
  HRESULT hr = filter.QueryFilterInfo(&info);
  if (FAILED(hr)) {
    return hr;
  }
  OwnedInterface<IFilterGraph> graph;
  *graph.Receive() = info.pGraph;
  if (!graph) {
    return E_UNEXPECTED;  // a grabber outside any graph cannot be run
  }
  hr = graph->QueryInterface(IID_IMediaEvent, event->ReceiveVoid());
  if (FAILED(hr)) {
    return hr;
  }
  return graph->QueryInterface(IID_IMediaControl, control->ReceiveVoid());
}

// Whether `size` bytes hold every row the header describes. Compared by
// division, since rows × height need not fit in 64 bits.
bool BufferHoldsImage(const BITMAPINFOHEADER& header, LONG size) {
  if (size < 0) {
    return false;
  }
  const std::uint64_t width = header.biWidth > 0 ? static_cast<std::uint64_t>(header.biWidth) : 0;
  const std::uint64_t height = header.biHeight < 0 ? 0 - static_cast<std::int64_t>(header.biHeight)
                                                   : static_cast<std::uint64_t>(header.biHeight);
  const std::uint64_t stride = DibStride(width, header.biBitCount);
  return height == 0 || stride <= static_cast<std::uint64_t>(size) / height;
}

// How the run that just completed ended: the status an EC_ERRORABORT event
// carries, else S_OK.
HRESULT ReadRunStatus(IMediaEvent& event) {
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  if (FAILED(event.GetEvent(&code, &param1, &param2, 0))) {
    return S_OK;
  }
  const HRESULT status = code == EC_ERRORABORT ? static_cast<HRESULT>(param1) : S_OK;
  event.FreeEventParams(code, param1, param2);
  return status;
}

// The frame's upright size, as its header describes it (a negative height
// is a top-down frame of that many rows).
PictureSize UprightSize(const BITMAPINFOHEADER& header) {
  const LONG rows = header.biHeight == std::numeric_limits<LONG>::min()
                        ? std::numeric_limits<LONG>::max()
                        : std::abs(header.biHeight);
  return {header.biWidth, rows};
}

// The frame at `seconds` scaled by the detector to `size`: a header, then
// the pixels. As with the graph's sample, only a complete frame, within the
// block allocated here, goes to the writer. GetBitmapBits's status.
HRESULT WriteScaledFrame(IMediaDet& detector, double seconds, PictureSize size,
                         FrameWriter& writer) {
  LONG bytes = 0;
  HRESULT hr = detector.GetBitmapBits(seconds, &bytes, nullptr, size.width, size.height);
  if (FAILED(hr)) {
    return hr;
  }
  const LONG allocated = bytes;
  const std::unique_ptr<char[]> bits(new (std::nothrow) char[static_cast<ULONG>(allocated)]);
  if (!bits) {
    return kStatusPixelBufferAllocationFailed;
  }
  hr = detector.GetBitmapBits(seconds, &bytes, bits.get(), size.width, size.height);
  if (FAILED(hr)) {
    return hr;
  }
  constexpr auto kHeaderBytes = static_cast<LONG>(sizeof(BITMAPINFOHEADER));
  const LONG filled = std::min(bytes, allocated);
  if (filled < kHeaderBytes) {
    return hr;
  }
  BITMAPINFOHEADER header{};
  std::memcpy(&header, bits.get(), sizeof header);
  const LONG pixel_bytes = filled - kHeaderBytes;
  if (!BufferHoldsImage(header, pixel_bytes)) {
    return hr;
  }
  std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[static_cast<ULONG>(pixel_bytes)]);
  if (!pixels) {
    return kStatusPixelBufferAllocationFailed;
  }
  std::memcpy(pixels.get(), bits.get() + kHeaderBytes, static_cast<std::size_t>(pixel_bytes));
  writer.Write(header, std::move(pixels));
  return hr;
}

}  // namespace

HRESULT GrabOneFrame(IMediaDet& detector, double seconds, FrameWriter& writer, HRESULT* runStatus) {
  if (runStatus != nullptr) {
    *runStatus = S_OK;
  }
  HRESULT hr = detector.EnterBitmapGrabMode(seconds);
  if (FAILED(hr)) {
    return hr;
  }

  // Declared in order of acquisition, so released in reverse.
  OwnedInterface<ISampleGrabber> grabber;
  OwnedInterface<IBaseFilter> filter;
  OwnedInterface<IMediaEvent> event;
  OwnedInterface<IMediaControl> control;

  hr = detector.GetSampleGrabber(grabber.Receive());
  if (FAILED(hr) || !grabber) {
    return hr;
  }
  hr = grabber->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid());
  if (!filter) {
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }

  grabber->SetCallback(nullptr, kCallbackNone);
  grabber->SetOneShot(TRUE);
  grabber->SetBufferSamples(TRUE);
  VIDEOINFOHEADER frame_format{};
  hr = ReadConnectedFormat(*grabber.Get(), &frame_format);
  if (FAILED(hr)) {
    return hr;
  }
  const PictureSize delivered = UprightSize(frame_format.bmiHeader);
  const PictureSize wanted = writer.ChooseSize(delivered);
  if (wanted != delivered) {
    return WriteScaledFrame(detector, seconds, wanted, writer);
  }

  hr = FindGraphInterfaces(*filter.Get(), &event, &control);
  if (FAILED(hr)) {
    return hr;
  }
  hr = control->Run();
  if (FAILED(hr)) {
    return hr;
  }
  // The graph bounds its own work on a one-shot run, so no limit is set here.
  LONG event_code = 0;
  event->WaitForCompletion(static_cast<LONG>(INFINITE), &event_code);
  if (runStatus != nullptr) {
    *runStatus = ReadRunStatus(*event.Get());
  }

  LONG size = 0;
  grabber->GetCurrentBuffer(&size, nullptr);
  const LONG allocated = size;
  std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[static_cast<ULONG>(allocated)]);
  if (!pixels) {
    return kStatusPixelBufferAllocationFailed;
  }
  const HRESULT fetched = grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(pixels.get()));

  // Only a complete frame goes to the writer: it reads as many bytes as the
  // header describes, and a failed copy leaves nothing worth a picture. The
  // grabber reports back what it copied, which is trusted no further than
  // the block allocated here: a larger figure would send the writer past it.
  const LONG copied = size < allocated ? size : allocated;
  if (SUCCEEDED(fetched) && BufferHoldsImage(frame_format.bmiHeader, copied)) {
    writer.Write(frame_format.bmiHeader, std::move(pixels));
  }
  return fetched;
}
