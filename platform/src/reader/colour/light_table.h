// Functions of light that a picture's every pixel needs, tabulated once so
// that a pixel costs a lookup where it would cost powers, and worked on a
// few pixels at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::reader {

// A few samples side by side in one of the processor's vector registers
// (16 bytes: SSE2 on x86-64, NEON on ARM, the least each offers), through
// GCC's and Clang's vector extensions, which both ISAs compile from the
// same source.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
inline constexpr int kLanes = sizeof(Floats) / sizeof(float);

inline float Min(float a, float b) {
  return std::min(a, b);
}
inline float Max(float a, float b) {
  return std::max(a, b);
}
inline Floats Min(Floats a, Floats b) {
  return b < a ? b : a;
}
inline Floats Max(Floats a, Floats b) {
  return b > a ? b : a;
}

template <typename T>
T Broadcast(float value) {
  return T{} + value;
}

// kValues functions of light tabulated over [2^kLowestOctave,
// 2^kHighestOctave] at points spaced evenly within each octave, 2^kOctaveBits
// to the octave: the float's own exponent and top mantissa bits are the
// index, so a lookup takes no square root or logarithm, and the points lie
// as densely at any brightness relative to the light there, which suits
// curves that are powers of light. Between points, a straight line, which
// within an octave is a straight line in light itself. Light below the range
// (0 among it, and a NaN) reads as its start, light above as its end.
template <int kLowestOctave, int kHighestOctave, int kValues = 1>
class LightTable {
 public:
  // Tabulates f, which gives the kValues values at a light as a
  // std::array<double, kValues>.
  template <typename Function>
  explicit LightTable(const Function& f) : entries_(kEntries) {
    std::vector<std::array<double, kValues>> values(kEntries + 1);
    for (int i = 0; i <= kEntries; ++i) {
      const float light = std::bit_cast<float>(kLowestBits + (i << kFractionBits));
      values[i] = f(static_cast<double>(light));
    }
    for (int i = 0; i < kEntries; ++i) {
      for (int k = 0; k < kValues; ++k) {
        entries_[i][k] = {static_cast<float>(values[i][k]),
                          static_cast<float>(values[i + 1][k] - values[i][k])};
      }
    }
  }

  // The table's value `value` at each light.
  template <int kValue = 0>
  float At(float light) const {
    const std::int32_t offset = Offset(light);
    return Interpolate<kValue>(offset >> kFractionBits, Fraction(offset));
  }

  template <int kValue = 0>
  Floats At(Floats light) const {
    const Ints offset = Offset(light);
    const Ints index = offset >> kFractionBits;
    Floats below;
    Floats rise;
    for (int lane = 0; lane < kLanes; ++lane) {
      const Segment& segment = entries_[index[lane]][kValue];
      below[lane] = segment.below;
      rise[lane] = segment.rise;
    }
    return below + rise * Fraction(offset);
  }

  // Every value at each light, for one locating of the light and one load
  // of a lane's segments.
  std::array<Floats, kValues> All(Floats light) const {
    const Ints offset = Offset(light);
    const Ints index = offset >> kFractionBits;
    const Floats fraction = Fraction(offset);
    std::array<Floats, kValues> below;
    std::array<Floats, kValues> rise;
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::array<Segment, kValues>& segments = entries_[index[lane]];
      for (int k = 0; k < kValues; ++k) {
        below[k][lane] = segments[k].below;
        rise[k][lane] = segments[k].rise;
      }
    }
    std::array<Floats, kValues> values;
    for (int k = 0; k < kValues; ++k) {
      values[k] = below[k] + rise[k] * fraction;
    }
    return values;
  }

  std::array<float, kValues> All(float light) const {
    const std::int32_t offset = Offset(light);
    std::array<float, kValues> values;
    for (int k = 0; k < kValues; ++k) {
      const Segment& segment = entries_[offset >> kFractionBits][k];
      values[k] = segment.below + segment.rise * Fraction(offset);
    }
    return values;
  }

 private:
  static constexpr int kOctaveBits = 7;
  static constexpr int kMantissaBits = 23;
  static constexpr int kFractionBits = kMantissaBits - kOctaveBits;
  static constexpr std::int32_t kExponentBias = 127;
  static constexpr std::int32_t kLowestBits = (kExponentBias + kLowestOctave) << kMantissaBits;
  static constexpr std::int32_t kHighestBits = (kExponentBias + kHighestOctave) << kMantissaBits;
  // The segments from each point to the next, the last of them from the
  // range's end, which reads it at a fraction of 0.
  static constexpr int kEntries = ((kHighestOctave - kLowestOctave) << kOctaveBits) + 1;
  static constexpr float kFractionScale = 1.0f / (1 << kFractionBits);

  static float Lowest() { return std::bit_cast<float>(kLowestBits); }
  static float Highest() { return std::bit_cast<float>(kHighestBits); }

  static std::int32_t Offset(float light) {
    // In this order a NaN lands on the range's start.
    const float clamped = std::min(std::max(Lowest(), light), Highest());
    return std::bit_cast<std::int32_t>(clamped) - kLowestBits;
  }

  static Ints Offset(Floats light) {
    const Floats clamped =
        Min(Max(Broadcast<Floats>(Lowest()), light), Broadcast<Floats>(Highest()));
    return std::bit_cast<Ints>(clamped) - kLowestBits;
  }

  static float Fraction(std::int32_t offset) {
    return static_cast<float>(offset & ((1 << kFractionBits) - 1)) * kFractionScale;
  }

  static Floats Fraction(Ints offset) {
    return __builtin_convertvector(offset & ((1 << kFractionBits) - 1), Floats) * kFractionScale;
  }

  template <int kValue>
  float Interpolate(std::int32_t index, float fraction) const {
    const Segment& segment = entries_[index][kValue];
    return segment.below + segment.rise * fraction;
  }

  // A value at a point and how much it rises to the next, side by side, so
  // that a lane reads its segment in one load.
  struct Segment {
    float below;
    float rise;
  };
  std::vector<std::array<Segment, kValues>> entries_;
};

}  // namespace platform::reader
