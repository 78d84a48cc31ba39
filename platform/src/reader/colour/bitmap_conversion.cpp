#include "reader/colour/bitmap_conversion.h"

#include <cstring>

#include "picture/limits.h"
#include "platform/directshow.h"
#include "reader/colour/colour_details.h"
#include "reader/colour/sdr_display_conversion.h"
#include "reader/geometry/bitmap_orientation.h"

namespace platform::media {

namespace {

constexpr int kUnitFixed16 = 1 << 16;  // brightness 0, contrast and saturation 1
// At the same size, libswscale's fast path: 8-bit 4:2:0 goes through its
// vectorised converter, about 1 ms for 1080p where accurate rounding with full
// chroma interpolation takes 16 to 22 ms. It repeats each chroma sample
// instead of interpolating it and rounds half a level low on average; the
// JPEG encoder subsamples chroma again, so little of that reaches the file.
constexpr int kSameSizeFlags = SWS_BILINEAR;
// A frame whose size differs from the header's is scaled smoothly.
constexpr int kResizeFlags = SWS_BICUBIC;
// libswscale writes whole blocks of pixels, past the end of a row whose width
// is not a multiple of the block: up to 45 bytes for 4:2:0 to BGR, measured
// over widths up to 4000; none at multiples of 16. Written straight into the
// bitmap, whose rows are not padded, that would spill into the row drawn
// before and past the buffer's end. So only pictures whose width is a
// multiple of this (twice the measured block, for wider vector units) are
// converted straight into the bitmap; the rest go through a picture whose
// rows are padded to kConverterRowAlignment bytes, then are copied.
constexpr int kDirectWidthMultiple = 32;
constexpr int kConverterRowAlignment = 64;

// Converts into the bitmap's own rows, bottom-up: its top row is its last.
HRESULT ConvertStraight(SwsContext* converter, const AVFrame& frame, int width, int height,
                        BYTE* bitmap) {
  const std::size_t stride = BitmapStride(width);
  std::uint8_t* planes[] = {bitmap + stride * static_cast<std::size_t>(height - 1)};
  const int strides[] = {-static_cast<int>(stride)};
  return sws_scale(converter, frame.data, frame.linesize, 0, frame.height, planes, strides) ==
                 height
             ? S_OK
             : E_FAIL;
}

ScaleContextPtr MakeConverter(const AVFrame& frame, int width, int height) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (sws_isSupportedInput(format) <= 0) {
    return nullptr;
  }
  const int flags = frame.width == width && frame.height == height ? kSameSizeFlags : kResizeFlags;
  // The JPEG formats are their plain twins at full range, which is set
  // below; named as themselves they draw a warning from the converter.
  ScaleContextPtr converter(sws_getContext(frame.width, frame.height, WithoutJpegRange(format),
                                           width, height, AV_PIX_FMT_BGR24, flags, nullptr, nullptr,
                                           nullptr));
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

HRESULT ConvertToBitmap(const AVFrame& frame, const PictureGeometry& geometry, BYTE* bitmap) {
  if (!IsPlausiblePictureSize(frame.width, frame.height)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // The size the picture has before it is turned upright.
  const bool sideways = geometry.rotation == 90 || geometry.rotation == 270;
  const int width = sideways ? geometry.height : geometry.width;
  const int height = sideways ? geometry.width : geometry.height;
  // HDR and wide-gamut frames need their light and colours mapped to what an
  // SDR display shows; every other frame takes the quick way below, which
  // the matrix and range say all about.
  if (DisplayMappingOf(frame) != DisplayMapping::kNone && CanConvertForSdrDisplay(frame)) {
    return ConvertForSdrDisplay(frame, width, height, geometry, bitmap);
  }
  const ScaleContextPtr converter = MakeConverter(frame, width, height);
  if (converter == nullptr) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  if (geometry.rotation == 0 && !geometry.mirrored && width % kDirectWidthMultiple == 0) {
    // Rows of a multiple of 32 pixels have no padding: every byte is written.
    return ConvertStraight(converter.get(), frame, width, height, bitmap);
  }
  const FramePtr picture(av_frame_alloc());
  if (picture == nullptr) {
    return E_OUTOFMEMORY;
  }
  picture->format = AV_PIX_FMT_BGR24;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), kConverterRowAlignment) < 0) {
    return E_OUTOFMEMORY;
  }
  if (sws_scale(converter.get(), frame.data, frame.linesize, 0, frame.height, picture->data,
                picture->linesize) != height) {
    return E_FAIL;
  }
  std::memset(bitmap, 0, BitmapBytes(geometry));
  OrientIntoBitmap(picture->data[0], width, height, static_cast<std::size_t>(picture->linesize[0]),
                   geometry, bitmap);
  return S_OK;
}

}  // namespace platform::media
