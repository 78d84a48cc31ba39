// How large a picture the frame engine accepts. Checked against the header
// before anything is allocated, and again against every decoded frame, since
// a file may promise one size and deliver another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::picture {

// Longest side of a picture, in pixels.
inline constexpr int kMaxPictureSide = 16384;

// Most pixels in one picture: 64 Mi, which is 192 MiB as 24-bit BGR and keeps
// a bitmap's byte count well inside 32 bits. Well above 8K video (33 Mpx).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;

// The largest 24-bit bitmap of such a picture: the most pixels, three bytes
// each, and at most three bytes of row padding on each of the most rows.
inline constexpr std::size_t kMaxBitmapBytes =
    static_cast<std::size_t>(kMaxPicturePixels) * 3 + std::size_t{3} * kMaxPictureSide;

// Whether a picture of this size can be real and is within the bounds above.
inline constexpr bool IsPlausiblePictureSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

}  // namespace platform::picture
