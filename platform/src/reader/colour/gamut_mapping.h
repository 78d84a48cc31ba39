// Bringing linear BT.709 light that an HDR or wide-gamut picture gives into
// what an SDR BT.709 display can show, without shifting hues.
#pragma once

#include <cstddef>

#include "reader/colour/tone_curve.h"

namespace platform::media {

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

// The brightest red, green or blue sample in the planes, in units of SDR
// white and in BT.2020's primaries, where HDR is graded and where players
// measure it: the peak a tone curve has to bring down.
float PeakComponent(const LinearPlanes& planes);

// Maps every pixel in place into the display's range 0..1:
// - its luminance through `curve` (which may be the identity), scaling red,
//   green and blue alike so that the hue and saturation stay;
// - a colour still brighter than the display in one component dimmed as a
//   whole, rather than clipped component by component, which would shift
//   its hue;
// - a colour outside BT.709 (a component below 0), or close to its edge,
//   moved towards the grey of its own luminance: a straight line in linear
//   light, on which the hue does not change, and by a soft curve, so that
//   colours near the edge keep their differences instead of being clipped
//   onto it.
void MapToDisplay(const LinearPlanes& planes, const ToneCurve& curve);

}  // namespace platform::media
