#include "reader/deinterlace/field_motion.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform::reader {

namespace {

// A block is combed when the zigzag across fields exceeds this many times the
// zigzag within a field, plus a floor per pixel that keeps noise and coding
// ripple in flat areas from counting (eight levels on the 8-bit scale, squared).
constexpr std::int64_t kCombRatio = 4;
constexpr std::int64_t kCombFloorPerPixel = 64;
// Every other column is judged: comb teeth run along the edges of what
// moves, always wider than a column, and half the columns cost half the time.
constexpr int kColumnStep = 2;
// Lines a sample is compared with on each side: two, within its field.
constexpr int kFieldReach = 2;
constexpr int kEightBits = 8;

// max(0, (c - a)(c - b)): positive only where c is a peak or a dip between a and b.
inline std::int64_t Zigzag(int a, int c, int b) {
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(c - a) * (c - b));
}

// The luma plane, its samples shifted to the 8-bit scale so that one floor
// serves every depth.
template <typename Sample>
class LumaPlane {
 public:
  LumaPlane(const AVFrame& frame, int plane, int shift)
      : data_(frame.data[plane]), stride_(frame.linesize[plane]), shift_(shift) {}
  const Sample* Row(int y) const {
    return reinterpret_cast<const Sample*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
  }
  int At(const Sample* row, int x) const { return static_cast<int>(row[x]) >> shift_; }

 private:
  const std::uint8_t* data_;
  int stride_;
  int shift_;
};

template <typename Sample>
bool CountCombedBlocks(const LumaPlane<Sample>& luma, int width, int height) {
  const int columns = (width + kFieldBlockSize - 1) / kFieldBlockSize;
  const int block_rows = (height + kFieldBlockSize - 1) / kFieldBlockSize;
  const int blocks = columns * block_rows;
  const int needed = std::max(kMinCombedBlocks, blocks / kCombedBlockShare);
  std::vector<std::int64_t> across(columns);
  std::vector<std::int64_t> within(columns);
  std::vector<int> samples(columns);
  int combed = 0;
  for (int block_row = 0; block_row < block_rows; ++block_row) {
    std::fill(across.begin(), across.end(), 0);
    std::fill(within.begin(), within.end(), 0);
    std::fill(samples.begin(), samples.end(), 0);
    const int first = std::max(kFieldReach, block_row * kFieldBlockSize);
    const int last = std::min(height - kFieldReach, (block_row + 1) * kFieldBlockSize);
    for (int y = first; y < last; ++y) {
      const Sample* above2 = luma.Row(y - 2);
      const Sample* above = luma.Row(y - 1);
      const Sample* row = luma.Row(y);
      const Sample* below = luma.Row(y + 1);
      const Sample* below2 = luma.Row(y + 2);
      for (int x = 0; x < width; x += kColumnStep) {
        const int c = luma.At(row, x);
        const int column = x / kFieldBlockSize;
        across[column] += Zigzag(luma.At(above, x), c, luma.At(below, x));
        within[column] += Zigzag(luma.At(above2, x), c, luma.At(below2, x));
        ++samples[column];
      }
    }
    for (int column = 0; column < columns; ++column) {
      if (across[column] > kCombRatio * within[column] + kCombFloorPerPixel * samples[column] &&
          ++combed >= needed) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool IsFieldOrderInterlaced(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
         order == AV_FIELD_BT;
}

bool IsFieldCoded(const AVFrame& frame, AVFieldOrder stream_order) {
  return frame.interlaced_frame != 0 || IsFieldOrderInterlaced(stream_order);
}

bool IsTopFieldFirst(const AVFrame& frame, AVFieldOrder stream_order) {
  if (frame.interlaced_frame != 0) {
    return frame.top_field_first != 0;
  }
  // TB and BT name the field coded first, then the one shown first.
  return stream_order != AV_FIELD_BB && stream_order != AV_FIELD_TB;
}

bool FieldsDiffer(const AVFrame& frame) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (format == nullptr || frame.width <= 0 || frame.height <= 2 * kFieldReach ||
      (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                        AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE)) != 0 ||
      format->nb_components == 0) {
    return false;
  }
  const AVComponentDescriptor& luma = format->comp[0];
  if (luma.offset != 0 || luma.shift != 0 || frame.data[luma.plane] == nullptr) {
    return false;
  }
  if (luma.step == 1 && luma.depth == kEightBits) {
    return CountCombedBlocks(LumaPlane<std::uint8_t>(frame, luma.plane, 0), frame.width,
                             frame.height);
  }
  if (luma.step == 2 && luma.depth > kEightBits && luma.depth <= 2 * kEightBits) {
    return CountCombedBlocks(LumaPlane<std::uint16_t>(frame, luma.plane, luma.depth - kEightBits),
                             frame.width, frame.height);
  }
  return false;
}

}  // namespace platform::reader
