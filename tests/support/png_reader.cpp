/*
 * Checks the PNG signature, has ffmpeg turn the picture into a PPM in a scratch folder and reads
 * that back before the folder goes with its ScratchDir.
 */
#include "support/png_reader.h"

#include <string>

#include "support/colour_difference.h"
#include "support/ffmpeg_tool.h"
#include "support/run_as_caller.h"

namespace test_support {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

}  // namespace

std::optional<RgbImage> ReadPngFile(const std::filesystem::path& file) {
  // The length leaves out the literal's closing null; rfind from position 0 matches a prefix only.
  if (ReadFileBytes(file).rfind(std::string(kPngSignature, sizeof kPngSignature - 1), 0) != 0) {
    return std::nullopt;
  }
  ScratchDir scratch;
  const std::filesystem::path ppm = scratch / "decoded.ppm";
  if (!RunFfmpeg({"-f", "png_pipe", "-i", file.string(), "-pix_fmt", "rgb24", "-c:v", "ppm", "-f",
                  "image2", ppm.string()})) {
    return std::nullopt;
  }
  return ReadPpmFile(ppm);
}

}  // namespace test_support
