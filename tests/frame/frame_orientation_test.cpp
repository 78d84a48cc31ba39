// Orientation: a stream whose display matrix turns or mirrors its pictures is
// delivered upright, as players show it, with the upright width and height.
#include <gtest/gtest.h>

#include "engine_support.h"
#include "turned_videos.h"

namespace frame_tests {
namespace {

class Orientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(Orientation, IsDeliveredUpright) {
  const OrientationCase& orientation = GetParam();
  const std::filesystem::path file = MakeTurnedVideo(orientation);
  ASSERT_FALSE(file.empty());
  const Extraction extraction = ExtractAt(file, 1.5);
  ASSERT_EQ(extraction.status, S_OK);
  EXPECT_EQ(extraction.geometry.width, kTurnedWidth);
  EXPECT_EQ(extraction.geometry.height, kTurnedHeight);
  EXPECT_EQ(extraction.geometry.rotation, orientation.rotation);
  EXPECT_EQ(extraction.geometry.mirrored, orientation.mirrored);
  EXPECT_EQ(NumberShown(extraction), std::optional<int>(37));
}

INSTANTIATE_TEST_SUITE_P(Turns, Orientation, testing::ValuesIn(OrientationCases()),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frame_tests
