// Functions of light that a picture's every pixel needs, tabulated once so
// that a pixel costs a lookup where it would cost powers.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::media {

// Where a value falls between two of a table's entries.
struct TablePoint {
  int index;
  float fraction;
};

// kValues functions of light over [0, range], at kSteps + 1 points evenly
// spaced in the square root of light, as the tone curve is: that puts most
// points in the shadows, where the curves of light bend most and the eye
// tells steps apart, and leaves each function smooth enough between points
// that interpolating in a straight line stays far below what 8 bits show.
// Light beyond the range reads as the range's end.
template <int kSteps, int kValues = 1>
class RootTable {
 public:
  // Tabulates f, which gives the kValues values at a light as a
  // std::array<double, kValues>.
  template <typename Function>
  RootTable(double range, const Function& f)
      : to_position_(static_cast<float>(static_cast<double>(kSteps) * kSteps / range)) {
    for (int i = 0; i <= kSteps; ++i) {
      const double root = static_cast<double>(i) / kSteps;
      const std::array<double, kValues> values = f(root * root * range);
      for (int k = 0; k < kValues; ++k) {
        entries_[i][k] = static_cast<float>(values[k]);
      }
    }
  }

  TablePoint Locate(float light) const {
    // In this order a NaN lands on 0 rather than on an index out of range.
    constexpr float kLastSquare = static_cast<float>(kSteps) * kSteps;
    const float square = std::min(std::max(0.0f, light * to_position_), kLastSquare);
    const float position = std::sqrt(square);
    const int index = std::min(static_cast<int>(position), kSteps - 1);
    return {index, position - static_cast<float>(index)};
  }

  float At(TablePoint point, int value = 0) const {
    const float below = entries_[point.index][value];
    return below + (entries_[point.index + 1][value] - below) * point.fraction;
  }

  float operator()(float light) const { return At(Locate(light)); }

 private:
  float to_position_;
  std::array<std::array<float, kValues>, kSteps + 1> entries_{};
};

}  // namespace platform::media
