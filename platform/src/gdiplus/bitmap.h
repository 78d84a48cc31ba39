// The library's bitmap: a view of the caller's pixels, rows counted from the
// top.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdiplus.h"

namespace platform::gdiplus {

// The largest side the JPEG encoder can record, so that every bitmap that
// can be created can also be saved.
inline constexpr LONG kMaxSide = 65500;
// The most pixel bytes a bitmap may hold: far beyond any video frame, and a
// bound on what one save reads.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

class Bitmap final : public GpBitmap {
 public:
  // Takes the pixels of an uncompressed (BI_RGB) 24- or 32-bit bitmap,
  // bottom-up (positive height) or top-down (negative height), rows padded
  // to 4 bytes, where they are: as with a device-independent bitmap handed
  // to GDI+, the caller keeps them, unchanged, until the bitmap is last
  // read (a picture of a video frame is tens of megabytes, not worth a
  // copy). Reads exactly the rows the header describes and nothing beyond.
  // The header must give its own size (at least a BITMAPINFOHEADER's) and
  // one plane. InvalidParameter for any other header, OutOfMemory when the
  // bitmap cannot be made; *bitmap is null then.
  static Status Create(const BITMAPINFOHEADER& header, const BYTE* bits, Bitmap** bitmap);

  LONG width() const { return width_; }
  LONG height() const { return height_; }
  // 3: blue, green, red; 4: blue, green, red and an unused byte.
  int bytes_per_pixel() const { return bytes_per_pixel_; }
  // Row y counted from the top, width() pixels long.
  const BYTE* Row(LONG y) const {
    const LONG stored = top_down_ ? y : height_ - 1 - y;
    return bits_ + static_cast<std::size_t>(stored) * stride_;
  }

 private:
  Bitmap() = default;

  const BYTE* bits_ = nullptr;  // the caller's
  bool top_down_ = false;
  std::size_t stride_ = 0;
  LONG width_ = 0;
  LONG height_ = 0;
  int bytes_per_pixel_ = 0;
};

// The bitmap behind an image handle: every image this library hands out is
// one.
inline const Bitmap& BitmapOf(const GpImage& image) {
  return static_cast<const Bitmap&>(image);
}

}  // namespace platform::gdiplus
