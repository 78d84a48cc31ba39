// The conversion's layout at every small width and height: a flat picture
// comes out flat (to its rounding), in exactly BitmapStride × height bytes with
// zero padding.
// libswscale writes whole blocks of pixels past the end of a row at some
// widths; written straight into the bitmap, that spills into the row drawn
// before it and past the end of the buffer.
#include "reader/colour/bitmap_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "reader/av_handles.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace frame_tests {
namespace {

using platform::picture::BitmapBytes;
using platform::picture::BitmapStride;
using platform::picture::PictureGeometry;
using platform::reader::ConvertToBitmap;
using platform::reader::FramePtr;

// Every width up to kMaxWidth, then a few common ones: widths that are a
// multiple of 32 are converted straight into the bitmap, the others not.
constexpr int kMaxWidth = 48;
constexpr int kCommonWidths[] = {64, 96, 720, 854, 1920};
constexpr int kHeights[] = {1, 2, 3, 7};
// Plane samples inside the picture; outside it (the rows' padding) they are 0,
// so that anything computed from beyond the edge shows as another colour.
constexpr std::uint8_t kSample[] = {150, 60, 190, 0};
// libswscale rounds the last rows of a picture of odd height up to two levels
// apart from the others.
constexpr int kRounding = 2;

// A frame of the format whose every visible sample in plane p is kSample[p]
// (spread over both bytes of wider samples), with palette entry 0 opaque grey.
FramePtr FlatFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    return nullptr;
  }
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  const bool palette = (descriptor->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
    if (palette && plane == 1) {
      const std::uint32_t grey = 0xFF808080;
      for (int entry = 0; entry < 256; ++entry) {
        std::memcpy(frame->data[1] + 4 * entry, &grey, 4);
      }
      continue;
    }
    const bool chroma =
        (plane == 1 || plane == 2) && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    const int rows = chroma ? AV_CEIL_RSHIFT(height, descriptor->log2_chroma_h) : height;
    const int visible_bytes = av_image_get_linesize(format, width, plane);
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row =
          frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
      std::memset(row, 0, frame->linesize[plane]);
      std::memset(row, palette ? 0 : kSample[plane], visible_bytes);
    }
  }
  return frame;
}

class BitmapLayout : public testing::TestWithParam<AVPixelFormat> {};

std::vector<int> Widths() {
  std::vector<int> widths;
  for (int width = 1; width <= kMaxWidth; ++width) {
    widths.push_back(width);
  }
  widths.insert(widths.end(), std::begin(kCommonWidths), std::end(kCommonWidths));
  return widths;
}

TEST_P(BitmapLayout, FlatPictureComesOutFlatAndExact) {
  for (const int width : Widths()) {
    for (const int height : kHeights) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      const FramePtr frame = FlatFrame(GetParam(), width, height);
      ASSERT_NE(frame, nullptr);
      const PictureGeometry geometry{width, height, 0, false};
      std::vector<BYTE> bitmap(BitmapBytes(geometry), 0xA5);
      ASSERT_EQ(ConvertToBitmap(*frame, geometry, bitmap.data()), S_OK);
      const std::size_t stride = BitmapStride(width);
      ASSERT_EQ(bitmap.size(), stride * height);
      const BYTE* first = bitmap.data();
      for (int y = 0; y < height; ++y) {
        const BYTE* row = bitmap.data() + stride * y;
        for (int x = 0; x < width; ++x) {
          for (int channel = 0; channel < 3; ++channel) {
            ASSERT_NEAR(row[3 * x + channel], first[channel], kRounding)
                << "pixel " << x << "," << y;
          }
        }
        for (std::size_t pad = 3 * width; pad < stride; ++pad) {
          ASSERT_EQ(row[pad], 0) << "padding of row " << y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapLayout,
                         testing::Values(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P,
                                         AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE,
                                         AV_PIX_FMT_NV12, AV_PIX_FMT_GRAY8, AV_PIX_FMT_RGB24,
                                         AV_PIX_FMT_GBRP, AV_PIX_FMT_PAL8),
                         [](const testing::TestParamInfo<AVPixelFormat>& info) {
                           return std::string(av_get_pix_fmt_name(info.param));
                         });

}  // namespace
}  // namespace frame_tests
