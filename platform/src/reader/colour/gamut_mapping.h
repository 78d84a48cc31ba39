// Bringing linear BT.709 light that an HDR or wide-gamut picture gives into
// what an SDR BT.709 display can show, without shifting hues.
#pragma once

#include <cstddef>
#include <memory>

#include "reader/colour/tone_curve.h"

namespace platform::reader {

// Three planes of linear-light BT.709 red, green and blue, in units of SDR
// white, as float samples; rows of `stride` bytes.
struct LinearPlanes {
  float* red;
  float* green;
  float* blue;
  std::ptrdiff_t stride;
  int width;
  int height;
};

// How the light in the planes came out of zimg. zimg's HLG lineariser
// applies BT.2100's OOTF (the gamma of 1.2 of HLG's 1,000 cd/m² reference
// display) to red, green and blue each, which the standard, and every
// player, applies to luminance: each on its own, a bright saturated colour
// is driven further from white, and comes out purer than a player shows it.
enum class SourceLight {
  kDisplay,
  kHlgOotfPerComponent,
};

// The brightest red, green or blue sample in the planes, in units of SDR
// white and in BT.2020's primaries, where HDR is graded and where players
// measure it: the peak a tone curve has to bring down.
float PeakComponent(const LinearPlanes& planes, SourceLight light);

// Maps every pixel of one picture in place into the display's range 0..1.
// An HDR picture (a curve that reduces) as libplacebo, the renderer behind
// mpv, maps it by default: in BT.2020, its luminance through `curve`, the
// colour around it faded towards white the more the luminance comes down,
// then clipped component by component.
// An SDR picture (the identity curve), whose colours should stay as graded:
// - a colour still brighter than the display in one component dimmed as a
//   whole, rather than clipped component by component, which would shift
//   its hue;
// - a colour outside BT.709 (a component below 0), or close to its edge,
//   moved towards the grey of its own luminance: a straight line in linear
//   light, on which the hue does not change, and by a soft curve, so that
//   colours near the edge keep their differences instead of being clipped
//   onto it.
// What an HDR picture's pixels share (the curve with the display's black
// around it, the fade, the lift taken out again) is tabulated once, when the
// mapper is made, so that each stripe, on whichever thread, only reads it.
class DisplayMapper {
 public:
  DisplayMapper(const ToneCurve& curve, SourceLight light);
  ~DisplayMapper();
  DisplayMapper(const DisplayMapper&) = delete;
  DisplayMapper& operator=(const DisplayMapper&) = delete;

  void Map(const LinearPlanes& planes) const;

  // What an HDR picture's pixels read, kept out of sight here.
  struct HdrTables;

 private:
  ToneCurve curve_;
  SourceLight light_;
  std::unique_ptr<const HdrTables> hdr_;  // null for SDR
};

}  // namespace platform::reader
