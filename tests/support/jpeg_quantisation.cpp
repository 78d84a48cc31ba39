#include "support/jpeg_quantisation.h"

#include <algorithm>

namespace test_support {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kDefineQuantisation = 0xDB;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr int kTableEntries = 64;
constexpr int kBaseLumaDcStep = 16;

}  // namespace

std::optional<std::vector<int>> DcQuantisationSteps(const std::string& jpeg) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(jpeg[at]); };
  if (jpeg.size() < 2 || byte(0) != kMarker || byte(1) != kStartOfImage) {
    return std::nullopt;
  }
  std::vector<int> steps;
  std::size_t at = 2;
  // Segments up to the scan, each a marker and a length that counts itself.
  while (at + 4 <= jpeg.size() && byte(at) == kMarker && byte(at + 1) != kStartOfScan) {
    const unsigned char marker = byte(at + 1);
    const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
    if (length < 2 || at + 2 + length > jpeg.size()) {
      return std::nullopt;
    }
    if (marker == kDefineQuantisation) {
      // One or more tables: a byte of precision and number, then the entries.
      for (std::size_t table = at + 4; table < at + 2 + length; table += 1 + kTableEntries) {
        if ((byte(table) >> 4) != 0) {
          return std::nullopt;  // 16-bit entries: not what the encoder writes
        }
        steps.push_back(byte(table + 1));
      }
    }
    at += 2 + length;
  }
  return steps;
}

int LibjpegLumaDcStep(int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  return std::clamp((kBaseLumaDcStep * scale + 50) / 100, 1, 255);
}

}  // namespace test_support
