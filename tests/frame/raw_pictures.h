// Pictures as raw RGB bytes, as ffmpeg writes them with `-f rawvideo`, and
// how far two of them lie apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace frame_tests {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadRawPicture(const std::filesystem::path& file);

// The mean absolute difference of the bytes, which must be as many in both.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace frame_tests
