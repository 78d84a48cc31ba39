/*
 * Makes one MP4 per orientation in two steps that cancel out for a player. The case's stored_as
 * filters go to the encoder, so the pictures are stored turned; its turn values then become the
 * display matrix patched into a copy of that file. Both fields of a case must therefore change
 * together.
 */
#include "turned_videos.h"

#include <string>

#include "fixtures/numbered_video.h"

namespace frame_tests {

namespace {

constexpr std::int32_t kOne = 1 << 16;  // 1.0 in the matrix's 16.16 fixed point
constexpr std::int32_t kW = 1 << 30;    // 1.0 in 2.30

}  // namespace

void PrintTo(const OrientationCase& orientation, std::ostream* out) {
  *out << orientation.name;
}

const std::vector<OrientationCase>& OrientationCases() {
  static const std::vector<OrientationCase> cases = {
      {"Upright", 0, false, "null", {kOne, 0, 0, kOne}},
      {"Quarter", 90, false, "transpose=cclock", {0, kOne, -kOne, 0}},
      {"Half", 180, false, "hflip,vflip", {-kOne, 0, 0, -kOne}},
      {"ThreeQuarters", 270, false, "transpose=clock", {0, -kOne, kOne, 0}},
      {"Mirrored", 0, true, "hflip", {-kOne, 0, 0, kOne}},
      // Mirrored, then a quarter turn clockwise.
      {"MirroredQuarter", 90, true, "transpose=cclock,hflip", {0, -kOne, -kOne, 0}},
  };
  return cases;
}

std::filesystem::path MakeTurnedVideo(const OrientationCase& orientation) {
  const bool sideways = orientation.rotation == 90 || orientation.rotation == 270;
  test_fixtures::NumberedVideo recipe;
  recipe.stem = std::string("stored-") + orientation.name;
  recipe.extension = "mp4";
  recipe.width = kTurnedWidth;
  recipe.height = kTurnedHeight;
  recipe.frames = 50;
  recipe.output_options = {
      "-vf", orientation.stored_as, "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g",
      "25"};
  const std::filesystem::path stored = test_fixtures::MakeNumberedVideo(recipe);
  if (stored.empty()) {
    return {};
  }
  const auto [a, b, c, d] = orientation.turn;
  // Translations that keep the picture where it was, in stored pixels.
  const std::int32_t stored_width = sideways ? kTurnedHeight : kTurnedWidth;
  const std::int32_t stored_height = sideways ? kTurnedWidth : kTurnedHeight;
  // A negative coefficient sends the picture to negative coordinates, so the stored side it
  // multiplies is added back. For Quarter, stored 96×160 with c = -1.0, x is 160 and y is 0:
  // stored row 0 shows at column 160, row 160 at column 0.
  const std::int32_t x = (a < 0 ? stored_width : 0) + (c < 0 ? stored_height : 0);
  const std::int32_t y = (b < 0 ? stored_width : 0) + (d < 0 ? stored_height : 0);
  const std::array<std::int32_t, 9> matrix = {a, b, 0, c, d, 0, x * kOne, y * kOne, kW};
  // Spelling out all nine values gives a changed matrix a different description, even under the
  // same orientation name.
  std::string description = "display matrix";
  for (const std::int32_t value : matrix) {
    description += " " + std::to_string(value);
  }
  return test_fixtures::MakePatchedCopy(
      stored, std::string("turned-") + orientation.name, description,
      [&](std::vector<char>& bytes) { return test_fixtures::SetFirstTrackMatrix(bytes, matrix); });
}

}  // namespace frame_tests
