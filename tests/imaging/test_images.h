// Pictures for the imaging tests, and the bitmaps (header and pixel bytes)
// that carry them into the library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/gdiplus.h"
#include "support/jpeg_reader.h"

namespace imaging_test {

using test_support::RgbImage;

// Four flat quadrants, each a different colour with the channels far apart:
// top left red, top right green, bottom left blue, bottom right yellow.
RgbImage Quadrants(int width, int height);
// Gentle gradients in every channel, which JPEG keeps well.
RgbImage SmoothPattern(int width, int height);
// The same pseudo-random bytes every time: no encoder makes them much
// smaller.
RgbImage Noise(int width, int height);

// 10·log10(255² / mean squared error) over all channels; the images must
// have the same size.
double Psnr(const RgbImage& a, const RgbImage& b);

// The colour at the centre of each quadrant (top left, top right, bottom
// left, bottom right) of an image.
struct QuadrantCentres {
  int x[2];
  int y[2];
};
QuadrantCentres CentresOf(const RgbImage& image);

// An uncompressed bitmap of the image: 24 or 32 bits, rows padded to 4
// bytes, stored bottom-up or top-down as the height's sign says. The padding
// and the unused fourth byte of 32-bit pixels hold `filler`, which must never
// show up in a picture.
struct Dib {
  BITMAPINFOHEADER header{};
  std::unique_ptr<BYTE[]> pixels;
  std::size_t bytes = 0;
};
inline constexpr BYTE kFiller = 0xA5;
Dib MakeDib(const RgbImage& image, WORD bitCount, bool topDown, BYTE filler = kFiller);

// A path as the library takes it.
std::u16string WidePath(const std::filesystem::path& path);

// Starts the imaging library for one test and shuts it down after.
class StartedLibraryTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  ULONG_PTR token_ = 0;
};

// A bitmap created from the image, disposed with the object; null when the
// library refused it.
struct BitmapDeleter {
  void operator()(GpBitmap* bitmap) const { GdipDisposeImage(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;
// The bitmap reads the DIB's pixels where they are: `dib` must outlive it.
BitmapPtr CreateBitmap(const Dib& dib);

// The encoders' identifiers, as the library lists them.
CLSID JpegEncoder();
CLSID PngEncoder();

}  // namespace imaging_test
