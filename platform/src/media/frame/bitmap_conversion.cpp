#include "media/frame/bitmap_conversion.h"

#include <cstddef>

#include "media/frame/bitmap_orientation.h"
#include "media/frame/colour_details.h"
#include "media/frame/picture_limits.h"
#include "platform/directshow.h"

namespace platform::media {

namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kUnitFixed16 = 1 << 16;  // brightness 0, contrast and saturation 1
// At the same size, libswscale's fast path: 8-bit 4:2:0 goes through its
// vectorised converter, about 1 ms for 1080p where accurate rounding with full
// chroma interpolation takes 16 to 22 ms. It repeats each chroma sample
// instead of interpolating it and rounds half a level low on average; the
// JPEG encoder subsamples chroma again, so little of that reaches the file.
constexpr int kSameSizeFlags = SWS_BILINEAR;
// A frame whose size differs from the header's is scaled smoothly.
constexpr int kResizeFlags = SWS_BICUBIC;

ScaleContextPtr MakeConverter(const AVFrame& frame, int width, int height) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (sws_isSupportedInput(format) <= 0) {
    return nullptr;
  }
  const int flags = frame.width == width && frame.height == height ? kSameSizeFlags : kResizeFlags;
  ScaleContextPtr converter(sws_getContext(frame.width, frame.height, format, width, height,
                                           AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr));
  if (converter == nullptr) {
    return nullptr;
  }
  const ColourDetails colour = ColourDetailsOf(frame);
  if (colour.has_matrix) {
    const int* coefficients = sws_getCoefficients(colour.matrix);
    // RGB output is always full range.
    sws_setColorspaceDetails(converter.get(), coefficients, colour.full_range ? 1 : 0, coefficients,
                             1, 0, kUnitFixed16, kUnitFixed16);
  }
  return converter;
}

}  // namespace

HRESULT ConvertToBitmap(const AVFrame& frame, const PictureGeometry& geometry,
                        std::vector<BYTE>* bitmap) {
  if (!IsPlausiblePictureSize(frame.width, frame.height)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // The size the picture has before it is turned upright.
  const bool sideways = geometry.rotation == 90 || geometry.rotation == 270;
  const int width = sideways ? geometry.height : geometry.width;
  const int height = sideways ? geometry.width : geometry.height;
  const ScaleContextPtr converter = MakeConverter(frame, width, height);
  if (converter == nullptr) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  const std::size_t stride = BitmapStride(geometry.width);
  bitmap->assign(stride * static_cast<std::size_t>(geometry.height), 0);

  if (geometry.rotation == 0 && !geometry.mirrored) {
    // Straight into the bitmap: its top row is the last in memory.
    BYTE* top_row = bitmap->data() + stride * static_cast<std::size_t>(height - 1);
    std::uint8_t* planes[] = {top_row};
    const int strides[] = {-static_cast<int>(stride)};
    if (sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
        height) {
      bitmap->clear();
      return E_FAIL;
    }
    return S_OK;
  }

  const std::size_t picture_stride = static_cast<std::size_t>(width) * kBytesPerPixel;
  std::vector<BYTE> picture(picture_stride * static_cast<std::size_t>(height));
  std::uint8_t* planes[] = {picture.data()};
  const int strides[] = {static_cast<int>(picture_stride)};
  if (sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
      height) {
    bitmap->clear();
    return E_FAIL;
  }
  OrientIntoBitmap(picture.data(), width, height, picture_stride, geometry, bitmap->data());
  return S_OK;
}

}  // namespace platform::media
