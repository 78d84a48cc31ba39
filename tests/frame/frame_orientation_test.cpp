// Orientation: a stream whose display matrix turns or mirrors its pictures is
// delivered upright, as players show it, with the upright width and height.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "fixtures/numbered_video.h"

namespace frame_tests {
namespace {

using test_fixtures::NumberedVideo;

constexpr int kWidth = 160;  // of the upright picture
constexpr int kHeight = 96;
constexpr std::int32_t kOne = 1 << 16;  // 1.0 in the matrix's 16.16 fixed point
constexpr std::int32_t kW = 1 << 30;    // 1.0 in 2.30

struct OrientationCase {
  const char* name;
  int rotation;
  bool mirrored;
  const char* stored_as;  // filters that undo what the matrix does
  // The display matrix's linear part, a b c d: a source point (x, y) shows at
  // (a·x + c·y, b·x + d·y), y growing downwards. The tests write the matrix
  // themselves: what the ffmpeg tool's "rotate" tag means has changed between
  // its releases.
  std::array<std::int32_t, 4> turn;
};

void PrintTo(const OrientationCase& orientation, std::ostream* out) {
  *out << orientation.name;
}

// The numbered file whose stored pictures a player must turn to show upright.
std::filesystem::path MakeTurnedVideo(const OrientationCase& orientation) {
  const bool sideways = orientation.rotation == 90 || orientation.rotation == 270;
  NumberedVideo recipe;
  recipe.stem = std::string("stored-") + orientation.name;
  recipe.extension = "mp4";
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
  const std::int32_t stored_width = sideways ? kHeight : kWidth;
  const std::int32_t stored_height = sideways ? kWidth : kHeight;
  const std::int32_t x = (a < 0 ? stored_width : 0) + (c < 0 ? stored_height : 0);
  const std::int32_t y = (b < 0 ? stored_width : 0) + (d < 0 ? stored_height : 0);
  const std::array<std::int32_t, 9> matrix = {a, b, 0, c, d, 0, x * kOne, y * kOne, kW};
  std::string description = "display matrix";
  for (const std::int32_t value : matrix) {
    description += " " + std::to_string(value);
  }
  return test_fixtures::MakePatchedCopy(
      stored, std::string("turned-") + orientation.name, description,
      [&](std::vector<char>& bytes) { return test_fixtures::SetFirstTrackMatrix(bytes, matrix); });
}

class Orientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(Orientation, IsDeliveredUpright) {
  const OrientationCase& orientation = GetParam();
  const std::filesystem::path file = MakeTurnedVideo(orientation);
  ASSERT_FALSE(file.empty());
  const Extraction extraction = ExtractAt(file, 1.5);
  ASSERT_EQ(extraction.status, S_OK);
  EXPECT_EQ(extraction.geometry.width, kWidth);
  EXPECT_EQ(extraction.geometry.height, kHeight);
  EXPECT_EQ(extraction.geometry.rotation, orientation.rotation);
  EXPECT_EQ(extraction.geometry.mirrored, orientation.mirrored);
  EXPECT_EQ(NumberShown(extraction), std::optional<int>(37));
}

INSTANTIATE_TEST_SUITE_P(
    Turns, Orientation,
    testing::Values(
        OrientationCase{"Upright", 0, false, "null", {kOne, 0, 0, kOne}},
        OrientationCase{"Quarter", 90, false, "transpose=cclock", {0, kOne, -kOne, 0}},
        OrientationCase{"Half", 180, false, "hflip,vflip", {-kOne, 0, 0, -kOne}},
        OrientationCase{"ThreeQuarters", 270, false, "transpose=clock", {0, -kOne, kOne, 0}},
        OrientationCase{"Mirrored", 0, true, "hflip", {-kOne, 0, 0, kOne}},
        // Mirrored, then a quarter turn clockwise.
        OrientationCase{
            "MirroredQuarter", 90, true, "transpose=cclock,hflip", {0, -kOne, -kOne, 0}}),
    [](const testing::TestParamInfo<OrientationCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace frame_tests
