/*
 * Describes uncompressed 24-bit frames in two steps. DescribeRgb24Frame turns a picture size and
 * frame time into a VIDEOINFOHEADER, and DescribeRgb24MediaType wraps such a header in a media
 * type with its own copy of the block. The second step checks nothing and takes its sample size
 * from the header, so the header should come from the first.
 */
#include "components/rgb24_format.h"

#include <cstring>
#include <limits>

#include "platform/com.h"

namespace platform::components {

namespace {

constexpr WORD kBitsPerPixel = 24;
constexpr std::uint64_t kReferenceTimeUnitsPerSecond = 10'000'000;
constexpr std::uint64_t kBitsPerByte = 8;

}  // namespace

HRESULT DescribeRgb24Frame(const picture::PictureGeometry& geometry, REFERENCE_TIME frameTime,
                           VIDEOINFOHEADER* format) {
  if (geometry.width <= 0 || geometry.height <= 0) {
    return E_INVALIDARG;
  }
  // Widened before multiplying, so a huge picture cannot wrap around and pass the LONG check
  // below.
  const std::uint64_t image_bytes =
      static_cast<std::uint64_t>(picture::BitmapStride(geometry.width)) * geometry.height;
  if (image_bytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) {
    return E_OUTOFMEMORY;
  }
  VIDEOINFOHEADER described{};
  described.rcSource = {0, 0, geometry.width, geometry.height};
  described.rcTarget = described.rcSource;
  if (frameTime > 0) {
    // Frame time counts 100 ns units. With 6,220,800 image bytes and 400,000 units, this gives
    // 1,244,160,000 bits per second; larger results stop at the DWORD maximum. The product fits 64
    // bits because image_bytes fits a LONG. An unknown time (0) skips the division and leaves the
    // rate 0.
    const std::uint64_t bits_per_second = image_bytes * kBitsPerByte *
                                          kReferenceTimeUnitsPerSecond /
                                          static_cast<std::uint64_t>(frameTime);
    described.dwBitRate = bits_per_second > std::numeric_limits<DWORD>::max()
                              ? std::numeric_limits<DWORD>::max()
                              : static_cast<DWORD>(bits_per_second);
  }
  described.AvgTimePerFrame = frameTime;
  BITMAPINFOHEADER& header = described.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = geometry.width;
  header.biHeight = geometry.height;  // positive: bottom-up
  header.biPlanes = 1;
  header.biBitCount = kBitsPerPixel;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(image_bytes);
  *format = described;
  return S_OK;
}

HRESULT DescribeRgb24MediaType(const VIDEOINFOHEADER& format, AM_MEDIA_TYPE* type) {
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (block == nullptr) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(block, &format, sizeof(VIDEOINFOHEADER));
  AM_MEDIA_TYPE described{};
  described.majortype = MEDIATYPE_Video;
  described.subtype = MEDIASUBTYPE_RGB24;
  described.bFixedSizeSamples = TRUE;
  described.bTemporalCompression = FALSE;
  described.lSampleSize = format.bmiHeader.biSizeImage;
  described.formattype = FORMAT_VideoInfo;
  described.pUnk = nullptr;
  described.cbFormat = sizeof(VIDEOINFOHEADER);
  described.pbFormat = block;
  *type = described;
  return S_OK;
}

}  // namespace platform::components
