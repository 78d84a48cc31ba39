// How large a picture the frame engine accepts. Checked against the header
// before anything is allocated, and again against every decoded frame, since
// a file may promise one size and deliver another.
#pragma once

#include <cstdint>

namespace platform::media {

// Longest side of a picture, in pixels.
inline constexpr int kMaxPictureSide = 16384;

// Most pixels in one picture: 64 Mi, which is 192 MiB as 24-bit BGR and keeps
// a bitmap's byte count well inside 32 bits. Well above 8K video (33 Mpx).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;

// Whether a picture of this size can be real and is within the bounds above.
inline constexpr bool IsPlausiblePictureSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

}  // namespace platform::media
