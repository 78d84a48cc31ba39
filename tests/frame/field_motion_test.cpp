// The judgement of whether a frame's fields show different moments, on
// frames drawn here: what moved between the fields, what did not, and the
// formats whose luma it reads.
#include "reader/deinterlace/field_motion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace frame_tests {
namespace {

using platform::reader::FieldsDiffer;
using platform::reader::FramePtr;
using platform::reader::IsFieldCoded;
using platform::reader::IsTopFieldFirst;

constexpr int kSize = 64;  // four blocks a side
constexpr int kDark = 40;
constexpr int kLight = 200;

// Luma of the pixel at (x, y) on the 8-bit scale.
using Drawing = std::function<int(int x, int y)>;

FramePtr Draw(AVPixelFormat format, const Drawing& luma) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = kSize;
  frame->height = kSize;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    return nullptr;
  }
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  const int depth = descriptor->comp[0].depth;
  for (int y = 0; y < kSize; ++y) {
    std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < kSize; ++x) {
      const int value = luma(x, y) << (depth - 8);
      if (depth > 8) {
        reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(value);
      } else {
        row[x] = static_cast<std::uint8_t>(value);
      }
    }
  }
  return frame;
}

// A dark area with a light one to the right of `edge(y)`.
Drawing EdgeAt(const std::function<int(int y)>& edge) {
  return [edge](int x, int y) { return x < edge(y) ? kDark : kLight; };
}

// The edge moved 16 pixels from the top field's moment to the bottom's.
const Drawing kMovedEdge = EdgeAt([](int y) { return y % 2 == 0 ? 16 : 32; });
// The same edge, both fields from one moment.
const Drawing kStillEdge = EdgeAt([](int) { return 16; });
// Moved only within one block: too little to tell from detail as fine as the lines.
const Drawing kOneCombedBlock = [](int x, int y) {
  return (x >= 16 && x < 24 && y >= 16 && y < 32 && y % 2 == 1) ? kLight : kDark;
};
// Grain of a few levels on grey, in both fields alike.
const Drawing kGrain = [](int x, int y) {
  std::minstd_rand noise(static_cast<unsigned>(y * kSize + x + 1));
  return 128 + static_cast<int>(noise() % 7) - 3;
};

struct JudgementCase {
  const char* name;
  AVPixelFormat format;
  Drawing luma;
  bool differ;
};

void PrintTo(const JudgementCase& judgement, std::ostream* out) {
  *out << judgement.name;
}

class FieldJudgement : public testing::TestWithParam<JudgementCase> {};

TEST_P(FieldJudgement, TellsFieldsOfDifferentMoments) {
  const JudgementCase& judgement = GetParam();
  const FramePtr frame = Draw(judgement.format, judgement.luma);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(FieldsDiffer(*frame), judgement.differ);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FieldJudgement,
    testing::Values(JudgementCase{"MovedEdge", AV_PIX_FMT_YUV420P, kMovedEdge, true},
                    JudgementCase{"MovedEdge10Bit", AV_PIX_FMT_YUV420P10LE, kMovedEdge, true},
                    JudgementCase{"MovedEdgeNv12", AV_PIX_FMT_NV12, kMovedEdge, true},
                    JudgementCase{"MovedEdgeGrey", AV_PIX_FMT_GRAY8, kMovedEdge, true},
                    JudgementCase{"StillEdge", AV_PIX_FMT_YUV420P, kStillEdge, false},
                    JudgementCase{"StillEdge10Bit", AV_PIX_FMT_YUV420P10LE, kStillEdge, false},
                    JudgementCase{"OneCombedBlock", AV_PIX_FMT_YUV420P, kOneCombedBlock, false},
                    JudgementCase{"Grain", AV_PIX_FMT_YUV420P, kGrain, false}),
    [](const testing::TestParamInfo<JudgementCase>& info) { return std::string(info.param.name); });

TEST(FieldJudgement, LeavesFramesWithoutALumaPlaneAlone) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = kSize;
  frame->height = kSize;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < kSize; ++y) {
    std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < kSize * 3; ++x) {
      row[x] = static_cast<std::uint8_t>(kMovedEdge(x / 3, y));
    }
  }
  EXPECT_FALSE(FieldsDiffer(*frame));
}

struct OrderCase {
  const char* name;
  int interlaced_frame;
  int top_field_first;
  AVFieldOrder stream_order;
  bool field_coded;
  bool top_first;
};

void PrintTo(const OrderCase& order, std::ostream* out) {
  *out << order.name;
}

class FieldOrder : public testing::TestWithParam<OrderCase> {};

// The frame's own flags first; the stream's order (TB and BT: coded first,
// then shown first) where the frame carries none.
TEST_P(FieldOrder, ComesFromTheFrameThenTheStream) {
  const OrderCase& order = GetParam();
  FramePtr frame(av_frame_alloc());
  frame->interlaced_frame = order.interlaced_frame;
  frame->top_field_first = order.top_field_first;
  EXPECT_EQ(IsFieldCoded(*frame, order.stream_order), order.field_coded);
  EXPECT_EQ(IsTopFieldFirst(*frame, order.stream_order), order.top_first);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FieldOrder,
    testing::Values(OrderCase{"FrameTopFirst", 1, 1, AV_FIELD_BB, true, true},
                    OrderCase{"FrameBottomFirst", 1, 0, AV_FIELD_TT, true, false},
                    OrderCase{"StreamTT", 0, 0, AV_FIELD_TT, true, true},
                    OrderCase{"StreamBB", 0, 0, AV_FIELD_BB, true, false},
                    OrderCase{"StreamTB", 0, 0, AV_FIELD_TB, true, false},
                    OrderCase{"StreamBT", 0, 0, AV_FIELD_BT, true, true},
                    OrderCase{"Progressive", 0, 0, AV_FIELD_PROGRESSIVE, false, true},
                    OrderCase{"Unknown", 0, 0, AV_FIELD_UNKNOWN, false, true}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frame_tests
