#include "reader/colour/gamut_mapping.h"

#include <algorithm>
#include <cmath>

namespace platform::reader {

namespace {

// Luminance from linear BT.709 red, green and blue (ITU-R BT.709, item 3.3).
constexpr float kLumaRed = 0.2126f;
constexpr float kLumaGreen = 0.7152f;
constexpr float kLumaBlue = 0.0722f;

// How far along the line from its grey to the edge of the display's gamut a
// colour may lie before it is compressed. Colours closer to grey than this
// keep their saturation exactly; those beyond are compressed onto the rest
// of the way, so that even a colour far outside lands just inside.
constexpr float kCompressionStart = 0.85f;

float Luminance(float red, float green, float blue) {
  return kLumaRed * red + kLumaGreen * green + kLumaBlue * blue;
}

// What share of its distance from its grey a colour keeps, for a colour
// `away` from its grey `grey` along the line towards the gamut's edge (its
// reach, away / grey, is 1 at the edge). A soft knee: the identity up to a
// reach of kCompressionStart, then reach' = k + R d / (1 + d), with
// d = (reach - k) / R and R = 1 - k, which has the same slope at the knee and
// approaches 1 without reaching it. Folded into one division, since most
// colours of a saturated picture pass through here.
float KeptShare(float away, float grey) {
  constexpr float k = kCompressionStart;
  constexpr float kRoom = 1 - kCompressionStart;
  const float denominator = away + (1 - 2 * k) * grey;
  return (k * grey * denominator + (away - k * grey) * kRoom * grey) / (away * denominator);
}

void MapPixel(float& red, float& green, float& blue, const ToneCurve& curve) {
  const float y = Luminance(red, green, blue);
  if (!(y > 0)) {
    red = green = blue = 0;
    return;
  }
  float gain = curve.Gain(y);
  // A colour brighter than the display in one of its components is dimmed as
  // a whole, so that it keeps its hue and saturation where clipping each
  // component would turn it towards yellow, cyan or magenta.
  const float brightest = std::max({red, green, blue}) * gain;
  if (brightest > 1) {
    gain /= brightest;
  }
  red *= gain;
  green *= gain;
  blue *= gain;
  // How far the colour lies on the line from its grey (0) to the edge of
  // the gamut, where a component reaches 0 (1); beyond 1 it cannot be shown.
  // Tested without a division: most colours lie well inside.
  const float grey = y * gain;
  const float lowest = std::min({red, green, blue});
  if (lowest < (1 - kCompressionStart) * grey) {
    const float keep = KeptShare(grey - lowest, grey);
    red = grey + (red - grey) * keep;
    green = grey + (green - grey) * keep;
    blue = grey + (blue - grey) * keep;
  }
}

float* Row(float* plane, std::ptrdiff_t stride, int y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(plane) + stride * y);
}

}  // namespace

float PeakComponent(const LinearPlanes& planes) {
  float peak = 0;
  for (int y = 0; y < planes.height; ++y) {
    const float* red = Row(planes.red, planes.stride, y);
    const float* green = Row(planes.green, planes.stride, y);
    const float* blue = Row(planes.blue, planes.stride, y);
    for (int x = 0; x < planes.width; ++x) {
      peak = std::max({peak, red[x], green[x], blue[x]});
    }
  }
  return peak;
}

void MapToDisplay(const LinearPlanes& planes, const ToneCurve& curve) {
  for (int y = 0; y < planes.height; ++y) {
    float* red = Row(planes.red, planes.stride, y);
    float* green = Row(planes.green, planes.stride, y);
    float* blue = Row(planes.blue, planes.stride, y);
    for (int x = 0; x < planes.width; ++x) {
      MapPixel(red[x], green[x], blue[x], curve);
    }
  }
}

}  // namespace platform::reader
