#include "reader/colour/tone_curve.h"

#include <algorithm>
#include <cmath>

namespace platform::reader {

namespace {

// Above this many times SDR white, BT.2446's method A takes over from
// BT.2390's curve, as libplacebo (the renderer behind mpv) switches: BT.2390
// rolls off only the top of the range, which is right for a small reduction
// but crushes the highlights of a large one.
constexpr double kLargeReduction = 2;

// The PQ curve of SMPTE ST 2084 in the form BT.2390's EETF is defined on:
// absolute luminance up to 10,000 cd/m² and its perceptual code value in
// 0..1. The constants are the standard's.
constexpr double kPqPeakNits = 10000;
constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;

double PqFromNits(double nits) {
  const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kM1);
  return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

double NitsFromPq(double code) {
  const double e = std::pow(std::clamp(code, 0.0, 1.0), 1 / kM2);
  return kPqPeakNits * std::pow(std::max(e - kC1, 0.0) / (kC2 - kC3 * e), 1 / kM1);
}

// Where BT.2390's knee sits below the target peak, in its form ks = (1 + k)
// maxLum - k. The recommendation's k is 0.5; players put it at 1.0
// (libplacebo's default), which keeps more room for the highlights.
constexpr double kKneeOffset = 1.0;

// BT.2390's EETF from a source peaking at source_nits to SDR white, on
// luminance in cd/m².
double Bt2390(double nits, double source_nits) {
  const double source_code = PqFromNits(source_nits);
  const double max_lum = PqFromNits(kSdrWhiteNits) / source_code;
  const double ks = (1 + kKneeOffset) * max_lum - kKneeOffset;
  const double e = PqFromNits(nits) / source_code;
  if (e < ks) {
    return nits;
  }
  // A Hermite spline from the knee that meets the target peak with zero slope.
  const double t = (e - ks) / (1 - ks);
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double mapped =
      (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * max_lum;
  return NitsFromPq(mapped * source_code);
}

// BT.2446 method A's perceptual uniformity parameter for a peak in cd/m².
double Rho(double peak_nits) {
  return 1 + 32 * std::pow(peak_nits / kPqPeakNits, 1 / 2.4);
}

// BT.2446's method A (ITU-R BT.2446-1, 4.1) from a source peaking at
// source_nits to an SDR display peaking at SDR white, on luminance in
// cd/m². It works on gamma-encoded luma: the HDR signal is made
// perceptually uniform, bent by the standard's knee, and returned as an SDR
// signal for a BT.1886 display.
double Bt2446a(double nits, double source_nits) {
  const double rho_hdr = Rho(source_nits);
  const double rho_sdr = Rho(kSdrWhiteNits);
  const double signal = std::pow(std::clamp(nits / source_nits, 0.0, 1.0), 1 / 2.4);
  const double uniform = std::log1p((rho_hdr - 1) * signal) / std::log(rho_hdr);
  double bent = 0;
  if (uniform <= 0.7399) {
    bent = 1.0770 * uniform;
  } else if (uniform < 0.9909) {
    bent = (-1.1510 * uniform + 2.7811) * uniform - 0.6302;
  } else {
    bent = 0.5 * uniform + 0.5;
  }
  const double sdr_signal = (std::pow(rho_sdr, bent) - 1) / (rho_sdr - 1);
  return kSdrWhiteNits * std::pow(sdr_signal, 2.4);
}

}  // namespace

ToneCurve::ToneCurve(double source_peak) {
  if (!(source_peak > 1)) {
    return;
  }
  identity_ = false;
  peak_ = static_cast<float>(source_peak);
  const double source_nits = source_peak * kSdrWhiteNits;
  const auto mapped = [&](double nits) {
    return source_peak <= kLargeReduction ? Bt2390(nits, source_nits) : Bt2446a(nits, source_nits);
  };
  for (int i = 1; i <= kSteps; ++i) {
    const double root = static_cast<double>(i) / kSteps;
    const double nits = root * root * source_nits;
    gains_[i] = static_cast<float>(std::clamp(mapped(nits), 0.0, kSdrWhiteNits) / nits);
  }
  // At black the gain is the curve's slope there, read just above it.
  const double near_black = source_nits / (static_cast<double>(kSteps) * kSteps * kSteps);
  gains_[0] = static_cast<float>(mapped(near_black) / near_black);
}

float ToneCurve::Gain(float y) const {
  if (identity_) {
    return 1;
  }
  const float position = std::sqrt(std::min(y / peak_, 1.0f)) * kSteps;
  const int index = std::min(static_cast<int>(position), kSteps - 1);
  const float fraction = position - static_cast<float>(index);
  const float gain = gains_[index] + (gains_[index + 1] - gains_[index]) * fraction;
  // Above the peak, whatever comes in lands on the display's peak.
  return y > peak_ ? gain * peak_ / y : gain;
}

}  // namespace platform::reader
