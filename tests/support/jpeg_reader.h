// Decoding the tool's output back into pixels, to check the picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace test_support {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // top-down rows, 3 bytes a pixel, no padding

  const std::uint8_t* At(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// nullopt when the file is missing or is not a complete, valid JPEG.
std::optional<RgbImage> ReadJpegFile(const std::filesystem::path& file);

// Whether the file starts like a JFIF baseline JPEG.
bool LooksLikeJpeg(const std::filesystem::path& file);

}  // namespace test_support
