// Decoding a PNG picture of the tool's, by a decoder that is not the one
// that wrote it: the ffmpeg tool's.
#pragma once

#include <filesystem>
#include <optional>

#include "support/jpeg_reader.h"

namespace test_support {

// nullopt when the file is missing, does not start with PNG's signature, or
// ffmpeg cannot decode it as an 8-bit RGB picture.
std::optional<RgbImage> ReadPngFile(const std::filesystem::path& file);

}  // namespace test_support
