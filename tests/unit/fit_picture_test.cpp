#include "app/fit_picture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct FitCase {
  PictureSize picture;
  FitBox box;
  PictureSize fitted;
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.picture.width << "x" << c.picture.height << " in " << c.box.width << "x"
       << c.box.height;
}

class FitInsideTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitInsideTest, LargestThatFitsWithTheAspectKept) {
  EXPECT_EQ(FitInside(GetParam().picture, GetParam().box), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FitInsideTest,
    testing::Values(
        // The side that binds is the box's; the other rounds to the nearest.
        FitCase{{1920, 1080}, {320, 320}, {320, 180}},
        FitCase{{1080, 1920}, {320, 320}, {180, 320}}, FitCase{{1024, 576}, {300, 100}, {178, 100}},
        FitCase{{640, 480}, {100, 0}, {100, 75}}, FitCase{{640, 480}, {0, 100}, {133, 100}},
        FitCase{{96, 64}, {32, 32}, {32, 21}},
        // Exactly the box's aspect, and a box just one pixel smaller.
        FitCase{{1280, 720}, {640, 360}, {640, 360}},
        FitCase{{1280, 720}, {1279, 720}, {1279, 719}},
        // A thin picture keeps at least one pixel across.
        FitCase{{16384, 2}, {100, 100}, {100, 1}},
        // Never enlarged: a picture that fits keeps its size.
        FitCase{{320, 240}, {640, 640}, {320, 240}}, FitCase{{320, 240}, {320, 240}, {320, 240}},
        FitCase{{320, 240}, {0, 0}, {320, 240}},
        // Nothing to fit: left as it is.
        FitCase{{0, 240}, {100, 100}, {0, 240}}));

}  // namespace
