#include "reader/colour/gamut_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "reader/colour/light_table.h"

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

// HDR is brought down as libplacebo (the renderer behind mpv and ffmpeg's
// libplacebo filter) brings it down by default, since the picture is to be
// what a player shows: in the source's BT.2020 primaries, luminance through
// the tone curve, the colour around it scaled down a little more than the
// luminance so that very bright colours fade towards white as they do on an
// HDR display, then clipped component by component to the display.

using Matrix3 = std::array<std::array<float, 3>, 3>;

constexpr Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 product{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        product[i][j] += a[i][k] * b[k][j];
      }
    }
  }
  return product;
}

constexpr Matrix3 Inverse(const Matrix3& m) {
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float determinant = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  return {{{c00 / determinant, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant},
           {c01 / determinant, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant},
           {c02 / determinant, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant}}};
}

// Inlined, as it is the bulk of a pixel's arithmetic and a call would pass it through memory.
template <typename T>
[[gnu::always_inline]] inline void Apply(const Matrix3& m, T& red, T& green, T& blue) {
  const T r = red;
  const T g = green;
  const T b = blue;
  red = m[0][0] * r + m[0][1] * g + m[0][2] * b;
  green = m[1][0] * r + m[1][1] * g + m[1][2] * b;
  blue = m[2][0] * r + m[2][1] * g + m[2][2] * b;
}

// Linear BT.709 to BT.2020 light (ITU-R BT.2087, 2.2): the renderer clips
// and tone-maps in the source's primaries, and HDR is graded in BT.2020.
constexpr Matrix3 kBt709ToBt2020 = {{{0.627404f, 0.329283f, 0.043313f},
                                     {0.069097f, 0.919540f, 0.011362f},
                                     {0.016391f, 0.088013f, 0.895595f}}};

// A share of the sum of red, green and blue mixed into each before the tone
// curve and taken out after (libplacebo's default tone_mapping_crosstalk):
// a saturated colour is brought down a little as if less saturated, so its
// highlights soften rather than stay at full saturation.
constexpr float kCrosstalk = 0.04f;
constexpr Matrix3 kCrosstalkMix = {{{1 - 2 * kCrosstalk, kCrosstalk, kCrosstalk},
                                    {kCrosstalk, 1 - 2 * kCrosstalk, kCrosstalk},
                                    {kCrosstalk, kCrosstalk, 1 - 2 * kCrosstalk}}};

// BT.2020 red, green and blue to CIE XYZ (D65), with X and Z divided by the
// white point's and less Y: two opponent axes that are 0 for any grey, as
// the renderer scales colour around luminance.
constexpr float kWhiteX = 0.3127f / 0.3290f;
constexpr float kWhiteZ = (1 - 0.3127f - 0.3290f) / 0.3290f;
constexpr Matrix3 kBt2020ToXyz = {{{0.636958f, 0.144617f, 0.168881f},
                                   {0.262700f, 0.677998f, 0.059302f},
                                   {0.0f, 0.028073f, 1.060985f}}};
constexpr Matrix3 OpponentFromXyz() {
  Matrix3 m{};
  for (int i = 0; i < 3; ++i) {
    m[0][i] = kBt2020ToXyz[0][i] / kWhiteX - kBt2020ToXyz[1][i];
    m[1][i] = kBt2020ToXyz[1][i];
    m[2][i] = kBt2020ToXyz[2][i] / kWhiteZ - kBt2020ToXyz[1][i];
  }
  return m;
}
constexpr Matrix3 kToOpponent = OpponentFromXyz();

// From BT.709 light to the mixed BT.2020 light the curve works on, and from
// the opponent axes straight back to BT.709.
constexpr Matrix3 kFromOpponent = Inverse(kToOpponent);
constexpr Matrix3 kBackToBt709 = Inverse(Multiply(kCrosstalkMix, kBt709ToBt2020));

// The colour around the luminance shrinks by the luminance's own ratio to
// that power more than in proportion: libplacebo's, tuned so that a 1,000
// cd/m² highlight keeps 1 / 1.1 of its saturation on an SDR display.
constexpr float kFadeAt1000Nits = 1.1f;
constexpr double kFadeReferenceNits = 1000;
const float kFadeExponent =
    static_cast<float>(std::log(kFadeAt1000Nits) / std::log(kFadeReferenceNits / kSdrWhiteNits));

// The darkest an SDR display shows, in units of its peak (the contrast of
// 1,000:1 that libplacebo takes for one): below it the ratio of luminances
// is not taken.
constexpr float kDisplayBlack = 1.0f / 1000;

// Warm colours lose this share of their red-green opponent value in
// luminance after the curve, the renderer's correction for their looking
// brighter than their luminance once brought down.
constexpr float kWarmDimming = 0.1f;

// Above this reduction (the source's peak over the display's) the renderer
// tone-maps bright colours component by component as well, blending into it
// by luminance, so that the brightest highlights do not blow out.
constexpr float kExtremeReduction = 10;
// The power of the mapped luminance that weighs the blend.
constexpr float kBlendPower = 2.4f;

// The renderer's SDR display shows its black at kDisplayBlack, through
// BT.1886's gamma: the tone curve's output is lifted onto that black before
// the colour is scaled around it, and the lift is taken out of the signal
// at the end, which leaves greys where the curve put them but dark colours
// a little more saturated, as the renderer shows them.
constexpr double kDisplayGamma = 2.4;
const double kBlackSignal = std::pow(static_cast<double>(kDisplayBlack), 1 / kDisplayGamma);

double OnDisplayBlack(double luminance) {
  return std::pow((1 - kBlackSignal) * std::pow(luminance, 1 / kDisplayGamma) + kBlackSignal,
                  kDisplayGamma);
}

double OffDisplayBlack(double luminance) {
  const double signal = std::pow(luminance, 1 / kDisplayGamma) - kBlackSignal;
  return std::pow(std::max(signal, 0.0) / (1 - kBlackSignal), kDisplayGamma);
}

// BT.2100's HLG OOTF for its reference display: system gamma 1.2, and the
// display's peak in units of SDR white, which zimg's lineariser puts at
// full signal.
constexpr double kHlgSystemGamma = 1.2;
constexpr double kHlgDisplayPeak = 1000 / kSdrWhiteNits;
// BT.2020's luminance coefficients (ITU-R BT.2020, table 4).
constexpr float kBt2020LumaRed = 0.2627f;
constexpr float kBt2020LumaGreen = 0.6780f;
constexpr float kBt2020LumaBlue = 0.0593f;

// The ranges of light the tables cover, in octaves around SDR white.
// Shadows down to 2^-30, a billionth of SDR white, where every curve here
// has long reached its value at black.
constexpr int kDarkestOctave = -30;
// HLG: zimg gives display light up to the reference display's peak (about
// 2^2.3) at full signal and somewhat more for the signal's headroom and for
// colours from beyond BT.2020's gamut; light beyond 2^5, which no 10-bit
// signal reaches, is taken as 2^5 before its OOTF and clipped to the peak
// after it anyway. Its scene light reaches 2^5 / the peak, to the power of
// 1 / 1.2, under 2^3.
constexpr int kHlgDisplayOctave = 5;
constexpr int kHlgSceneOctave = 3;
// Source luminance up to the brightest peak the curve takes, 10,000 cd/m²
// over SDR white's 203, under 2^6.
constexpr int kSourceOctave = 6;
// The display's range, 0..1; the lift is taken out of light at or above
// the display's black, which lies just above 2^-10.
constexpr int kDisplayOctave = 0;
constexpr int kDisplayBlackOctave = -10;

// The OOTF on luminance as BT.2100 applies it, taken from the OOTF on each
// component as zimg applied it: each component back to scene light, then
// the scene's luminance through the display's gamma. Tabulated once, as it
// depends on nothing in the picture.
class HlgOotf {
 public:
  HlgOotf()
      : scene_([](double display) {
          return std::array{std::pow(display / kHlgDisplayPeak, 1 / kHlgSystemGamma)};
        }),
        gain_([](double scene) {
          return std::array{kHlgDisplayPeak * std::pow(scene, kHlgSystemGamma - 1)};
        }) {}

  // BT.2020 light with the OOTF per component, as the OOTF on luminance
  // gives it. Inlined into the pixel loop, which keeps its lanes in
  // registers rather than passing them through memory.
  template <typename T>
  [[gnu::always_inline]] void Apply(T& red, T& green, T& blue) const {
    red = scene_.At(red);
    green = scene_.At(green);
    blue = scene_.At(blue);
    const T gain =
        gain_.At(kBt2020LumaRed * red + kBt2020LumaGreen * green + kBt2020LumaBlue * blue);
    red *= gain;
    green *= gain;
    blue *= gain;
  }

 private:
  LightTable<kDarkestOctave, kHlgDisplayOctave> scene_;
  LightTable<kDarkestOctave, kHlgSceneOctave> gain_;
};

const HlgOotf& Ootf() {
  static const HlgOotf ootf;
  return ootf;
}

float* Row(float* plane, std::ptrdiff_t stride, int y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(plane) + stride * y);
}

Floats Load(const float* samples) {
  Floats lanes;
  std::memcpy(&lanes, samples, sizeof(lanes));
  return lanes;
}

void Store(Floats lanes, float* samples) {
  std::memcpy(samples, &lanes, sizeof(lanes));
}

bool AnyAbove(float value, float bound) {
  return value > bound;
}

bool AnyAbove(Floats values, Floats bounds) {
  bool any = false;
  for (int lane = 0; lane < kLanes; ++lane) {
    any = any || values[lane] > bounds[lane];
  }
  return any;
}

// From the scaled opponent axes straight to BT.709, for pictures that need
// nothing in BT.2020's components after the curve.
constexpr Matrix3 kOpponentToBt709 = Multiply(kBackToBt709, kFromOpponent);

}  // namespace

// What the HDR mapping of one picture reads for every pixel.
struct DisplayMapper::HdrTables {
  // Over BT.2020 luminance, or one mixed component, up to the source's
  // peak: the tone curve's output lifted onto the display's black, and what
  // the colour around it is scaled by.
  static constexpr int kMapped = 0;
  static constexpr int kScale = 1;
  LightTable<kDarkestOctave, kSourceOctave, 2> luminance;
  // Over the mapped luminance 0..1: the weight of the per-component curve.
  LightTable<kDarkestOctave, kDisplayOctave> weight;
  // Over the display's light 0..1: the black lift taken out again.
  LightTable<kDisplayBlackOctave, kDisplayOctave> off_black;

  explicit HdrTables(const ToneCurve& curve)
      : luminance([&](double y) {
          const double mapped = OnDisplayBlack(y * curve.Gain(static_cast<float>(y)));
          const double ratio = mapped / std::max(y, static_cast<double>(kDisplayBlack));
          return std::array{mapped, std::pow(ratio, kFadeExponent) * ratio};
        }),
        weight([](double y) { return std::array{std::min(std::pow(y, kBlendPower), 1.0)}; }),
        off_black([](double light) { return std::array{OffDisplayBlack(light)}; }) {}
};

namespace {

// HDR pixels, one or kLanes at a time (T is float or Floats); the light's
// kind and whether the reduction is extreme are the picture's, decided once
// outside the loop.
template <bool kHlg, bool kExtreme, typename T>
void MapHdrPixels(T& red, T& green, T& blue, float peak, const DisplayMapper::HdrTables& tables) {
  Apply(kBt709ToBt2020, red, green, blue);
  if constexpr (kHlg) {
    Ootf().Apply(red, green, blue);
  }
  // Components beyond the source's range, which a broken grade or an
  // encoder's overshoot leaves, are clipped first, as the renderer clips
  // them: that keeps their excess from tinting the highlight.
  const T zero = Broadcast<T>(0);
  const T top = Broadcast<T>(peak);
  red = Min(Max(zero, red), top);
  green = Min(Max(zero, green), top);
  blue = Min(Max(zero, blue), top);
  Apply(kCrosstalkMix, red, green, blue);
  T x = red;
  T y = green;
  T z = blue;
  Apply(kToOpponent, x, y, z);
  const auto curve = tables.luminance.All(y);
  const T mapped = curve[DisplayMapper::HdrTables::kMapped];
  const T scale = curve[DisplayMapper::HdrTables::kScale];
  x *= scale;
  z *= scale;
  y = mapped - Max(kWarmDimming * x, zero);
  if constexpr (kExtreme) {
    const T weight = tables.weight.At(y);
    const auto each = [&](T& component, T around_luminance) {
      const T alone = tables.luminance.At<DisplayMapper::HdrTables::kMapped>(component);
      component = around_luminance + (alone - around_luminance) * weight;
    };
    T r = x;
    T g = y;
    T b = z;
    Apply(kFromOpponent, r, g, b);
    each(red, r);
    each(green, g);
    each(blue, b);
    Apply(kBackToBt709, red, green, blue);
  } else {
    red = x;
    green = y;
    blue = z;
    Apply(kOpponentToBt709, red, green, blue);
  }
  const T black = Broadcast<T>(kDisplayBlack);
  const T white = Broadcast<T>(1);
  red = tables.off_black.At(Min(Max(black, red), white));
  green = tables.off_black.At(Min(Max(black, green), white));
  blue = tables.off_black.At(Min(Max(black, blue), white));
}

template <bool kHlg, bool kExtreme>
void MapHdrPlanes(const LinearPlanes& planes, float peak, const DisplayMapper::HdrTables& tables) {
  for (int y = 0; y < planes.height; ++y) {
    float* red = Row(planes.red, planes.stride, y);
    float* green = Row(planes.green, planes.stride, y);
    float* blue = Row(planes.blue, planes.stride, y);
    int x = 0;
    for (; x + kLanes <= planes.width; x += kLanes) {
      Floats r = Load(red + x);
      Floats g = Load(green + x);
      Floats b = Load(blue + x);
      MapHdrPixels<kHlg, kExtreme>(r, g, b, peak, tables);
      Store(r, red + x);
      Store(g, green + x);
      Store(b, blue + x);
    }
    for (; x < planes.width; ++x) {
      MapHdrPixels<kHlg, kExtreme>(red[x], green[x], blue[x], peak, tables);
    }
  }
}

}  // namespace

float PeakComponent(const LinearPlanes& planes, SourceLight light) {
  const bool hlg = light == SourceLight::kHlgOotfPerComponent;
  // The OOTF on luminance never raises a pixel's brightest component above
  // the one zimg gave (the scene's luminance lies below its brightest
  // component), so pixels that cannot be the brightest are passed by before
  // it.
  const auto brightest = [hlg](auto& peak, auto r, auto g, auto b) {
    Apply(kBt709ToBt2020, r, g, b);
    const auto zimg_brightest = Max(Max(r, g), b);
    if (hlg) {
      if (!AnyAbove(zimg_brightest, peak)) {
        return;
      }
      Ootf().Apply(r, g, b);
    }
    peak = Max(peak, Max(Max(r, g), b));
  };
  Floats lanes_peak = Broadcast<Floats>(0);
  float peak = 0;
  for (int y = 0; y < planes.height; ++y) {
    const float* red = Row(planes.red, planes.stride, y);
    const float* green = Row(planes.green, planes.stride, y);
    const float* blue = Row(planes.blue, planes.stride, y);
    int x = 0;
    for (; x + kLanes <= planes.width; x += kLanes) {
      brightest(lanes_peak, Load(red + x), Load(green + x), Load(blue + x));
    }
    for (; x < planes.width; ++x) {
      brightest(peak, red[x], green[x], blue[x]);
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    peak = std::max(peak, lanes_peak[lane]);
  }
  return peak;
}

DisplayMapper::DisplayMapper(const ToneCurve& curve, SourceLight light)
    : curve_(curve),
      light_(light),
      hdr_(curve.Reduces() ? std::make_unique<const HdrTables>(curve) : nullptr) {}

DisplayMapper::~DisplayMapper() = default;

void DisplayMapper::Map(const LinearPlanes& planes) const {
  if (hdr_ == nullptr) {
    for (int y = 0; y < planes.height; ++y) {
      float* red = Row(planes.red, planes.stride, y);
      float* green = Row(planes.green, planes.stride, y);
      float* blue = Row(planes.blue, planes.stride, y);
      for (int x = 0; x < planes.width; ++x) {
        MapPixel(red[x], green[x], blue[x], curve_);
      }
    }
    return;
  }
  const float peak = curve_.Peak();
  const bool hlg = light_ == SourceLight::kHlgOotfPerComponent;
  const bool extreme = peak > kExtremeReduction;
  if (hlg) {
    extreme ? MapHdrPlanes<true, true>(planes, peak, *hdr_)
            : MapHdrPlanes<true, false>(planes, peak, *hdr_);
  } else {
    extreme ? MapHdrPlanes<false, true>(planes, peak, *hdr_)
            : MapHdrPlanes<false, false>(planes, peak, *hdr_);
  }
}

}  // namespace platform::reader
