// How different two pictures look: CIEDE2000 on pictures made smaller, so
// that dithering, chroma siting and resampling do not count, only colour.
#pragma once

#include <filesystem>
#include <optional>

#include "support/jpeg_reader.h"

namespace test_support {

// The mean CIEDE2000 difference between two pictures of the same size, each
// averaged over blocks of block × block pixels first and read as sRGB.
// nullopt when the sizes differ or the block does not fit.
std::optional<double> MeanCiede2000(const RgbImage& a, const RgbImage& b, int block);

// A binary PPM (P6, 8 bits) as ffmpeg's ppm encoder writes it; nullopt when
// the file is missing or not one.
std::optional<RgbImage> ReadPpmFile(const std::filesystem::path& file);

}  // namespace test_support
