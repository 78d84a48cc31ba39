/*
 * Measures how far apart two pictures look and reads the PPM pictures to compare. MeanCiede2000
 * cuts both into the same grid of square blocks, averages each block's bytes, turns the averages
 * into L*a*b* and takes the mean of the CIEDE2000 differences. Nothing is kept between calls, and
 * bad input comes back as nullopt.
 */
#include "support/colour_difference.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace test_support {

namespace {

struct Lab {
  double l;
  double a;
  double b;
};

// Undoes the sRGB transfer curve for a value from 0 to 1: 0.5 becomes about 0.214. Values near
// black use the curve's straight part.
double Linear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// sRGB (D65) to CIE L*a*b*.
Lab ToLab(double red, double green, double blue) {
  const double r = Linear(red / 255);
  const double g = Linear(green / 255);
  const double b = Linear(blue / 255);
  // Dividing by 0.95047 and 1.08883 scales to the D65 white point, so white gives x, y and z of
  // about 1 and therefore L* 100 with a* and b* near 0.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) {
    constexpr double kEpsilon = 216.0 / 24389;
    constexpr double kKappa = 24389.0 / 27;
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Degrees(double radians) {
  return radians * 180 / std::numbers::pi;
}

double Radians(double degrees) {
  return degrees * std::numbers::pi / 180;
}

// Sharma, Wu and Dalal's formulation of CIEDE2000, with kL = kC = kH = 1.
double Ciede2000(const Lab& one, const Lab& two) {
  const double c1 = std::hypot(one.a, one.b);
  const double c2 = std::hypot(two.a, two.b);
  const double c_mean7 = std::pow((c1 + c2) / 2, 7);
  // g falls from 0.5 for greys towards 0 for strong colours, so a is stretched mainly near the
  // neutral axis.
  const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * one.a;
  const double a2 = (1 + g) * two.a;
  const double c1p = std::hypot(a1, one.b);
  const double c2p = std::hypot(a2, two.b);
  const auto hue = [](double b, double a) {
    if (a == 0 && b == 0) {
      return 0.0;
    }
    const double h = Degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(one.b, a1);
  const double h2 = hue(two.b, a2);
  const double dl = two.l - one.l;
  const double dc = c2p - c1p;
  double dh = 0;
  // A grey has no hue, so the hue difference stays 0 when either chroma is 0. Otherwise it takes
  // the short way round: from 350 to 10 degrees is -340, which becomes 20.
  if (c1p * c2p != 0) {
    dh = h2 - h1;
    if (dh > 180) {
      dh -= 360;
    } else if (dh < -180) {
      dh += 360;
    }
  }
  const double d_big_h = 2 * std::sqrt(c1p * c2p) * std::sin(Radians(dh / 2));
  const double l_mean = (one.l + two.l) / 2;
  const double c_mean = (c1p + c2p) / 2;
  double h_mean = h1 + h2;
  // With a grey, one hue is 0 and the sum already is the other's hue. Otherwise the mean must lie
  // on the short arc: 350 and 10 give 0, and 300 and 20 give 340, not 160.
  if (c1p * c2p != 0) {
    if (std::abs(h1 - h2) <= 180) {
      h_mean /= 2;
    } else {
      h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(Radians(h_mean - 30)) +
                   0.24 * std::cos(Radians(2 * h_mean)) + 0.32 * std::cos(Radians(3 * h_mean + 6)) -
                   0.20 * std::cos(Radians(4 * h_mean - 63));
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double c_mean_7 = std::pow(c_mean, 7);
  const double rc = 2 * std::sqrt(c_mean_7 / (c_mean_7 + std::pow(25.0, 7)));
  const double l50 = (l_mean - 50) * (l_mean - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * c_mean;
  const double sh = 1 + 0.015 * c_mean * t;
  // Couples the chroma and hue terms; d_theta peaks at hue 275, so this counts mainly for blues.
  const double rt = -std::sin(Radians(2 * d_theta)) * rc;
  return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(d_big_h / sh, 2) +
                   rt * (dc / sc) * (d_big_h / sh));
}

// The whole block must lie inside the picture, which the loops in MeanCiede2000 ensure; nothing is
// checked here.
Lab BlockLab(const RgbImage& image, int left, int top, int block) {
  double sum[3] = {0, 0, 0};
  for (int y = top; y < top + block; ++y) {
    for (int x = left; x < left + block; ++x) {
      const std::uint8_t* pixel = image.At(x, y);
      for (int c = 0; c < 3; ++c) {
        sum[c] += pixel[c];
      }
    }
  }
  const double count = static_cast<double>(block) * block;
  return ToLab(sum[0] / count, sum[1] / count, sum[2] / count);
}

}  // namespace

std::optional<double> MeanCiede2000(const RgbImage& a, const RgbImage& b, int block) {
  // Besides matching sizes, this guarantees at least one whole block, so the division at the end
  // is never by zero.
  if (a.width != b.width || a.height != b.height || block <= 0 || a.width < block ||
      a.height < block) {
    return std::nullopt;
  }
  double total = 0;
  int blocks = 0;
  // Only whole blocks count: at width 100 and block 32 the columns start at 0, 32 and 64, and the
  // last 4 pixels are left out.
  for (int top = 0; top + block <= a.height; top += block) {
    for (int left = 0; left + block <= a.width; left += block) {
      total += Ciede2000(BlockLab(a, left, top, block), BlockLab(b, left, top, block));
      ++blocks;
    }
  }
  return total / blocks;
}

std::optional<RgbImage> ReadPpmFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  RgbImage image;
  int max_value = 0;
  if (!(in >> magic >> image.width >> image.height >> max_value) || magic != "P6" ||
      max_value != 255 || image.width <= 0 || image.height <= 0) {
    return std::nullopt;
  }
  in.get();  // the one whitespace byte before the samples
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  // A file with too few samples fails here; bytes after the last sample are ignored.
  if (!in.read(reinterpret_cast<char*>(image.rgb.data()),
               static_cast<std::streamsize>(image.rgb.size()))) {
    return std::nullopt;
  }
  return image;
}

}  // namespace test_support
