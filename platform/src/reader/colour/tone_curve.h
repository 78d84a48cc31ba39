// Bringing the light of an HDR picture into what an SDR display shows.
#pragma once

#include <array>

namespace platform::reader {

// Linear light in this engine's unit: 1.0 is SDR reference white, the level
// at which HDR formats put the white of a graphic or a sheet of paper
// (ITU-R BT.2408), and the peak of an SDR display.
inline constexpr double kSdrWhiteNits = 203;

// A curve from HDR luminance to an SDR display's, chosen as players choose
// it by how far the source's peak lies above SDR white:
// - up to twice: ITU-R BT.2390's EETF, which leaves all but the top of the
//   range as it is;
// - further: ITU-R BT.2446's method A, made for taking HDR programmes to SDR
//   television, which keeps the mid-tones in proportion over the whole range.
// It is tabulated once per picture, so that a pixel costs one lookup.
class ToneCurve {
 public:
  // A curve from a source whose brightest content is `source_peak` (in units
  // of SDR white) to a display peaking at 1. A peak at or below 1 gives the
  // identity.
  explicit ToneCurve(double source_peak);

  // What the curve multiplies source luminance y > 0 by: the display
  // luminance, 0..1, it maps y to (both in units of SDR white), over y.
  float Gain(float y) const;

  // False for the identity, which SDR pictures get.
  bool Reduces() const { return !identity_; }

  // The source's peak in units of the display's: the reduction that
  // decides how a renderer spreads it over the colours.
  float Peak() const { return peak_; }

 private:
  // Entries spaced evenly in the square root of luminance, which puts most
  // of them in the shadows and mid-tones, where the eye tells steps apart.
  static constexpr int kSteps = 1024;

  bool identity_ = true;
  float peak_ = 1;
  std::array<float, kSteps + 1> gains_{};
};

}  // namespace platform::reader
