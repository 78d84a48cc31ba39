/*
 * Computes test pictures from their size alone, packs them as DIBs for GDI+, and scores how close
 * two pictures are. The generators overwrite a black RGB image; MakeDib copies it into padded BGR
 * rows, which CreateBitmap has the library read. Bitmap and encoder calls need the library
 * running, as StartedLibraryTest keeps it during a test.
 */
#include "test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "imaging/find_encoder.h"
#include "text/utf16.h"

namespace imaging_test {

namespace {

constexpr int kChannels = 3;
constexpr double kPeak = 255.0;
constexpr unsigned kNoiseSeed = 20240611;

void Put(RgbImage* image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* pixel = &image->rgb[(static_cast<std::size_t>(y) * image->width + x) * kChannels];
  pixel[0] = r;
  pixel[1] = g;
  pixel[2] = b;
}

RgbImage Blank(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<std::size_t>(width) * height * kChannels, 0);
  return image;
}

// The cast does not clamp, so middle ± swing has to stay within 0 to 255; SmoothPattern's widest
// channel runs from 58 to 198.
std::uint8_t Wave(double phase, double middle, double swing) {
  return static_cast<std::uint8_t>(std::lround(middle + swing * std::sin(phase)));
}

}  // namespace

RgbImage Quadrants(int width, int height) {
  RgbImage image = Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      if (!bottom && !right) {
        Put(&image, x, y, 220, 20, 20);
      } else if (!bottom) {
        Put(&image, x, y, 20, 220, 20);
      } else if (!right) {
        Put(&image, x, y, 20, 20, 220);
      } else {
        Put(&image, x, y, 220, 220, 20);
      }
    }
  }
  return image;
}

RgbImage SmoothPattern(int width, int height) {
  RgbImage image = Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Put(&image, x, y, Wave(x / 23.0, 128, 70), Wave(y / 19.0, 120, 60),
          Wave((x + y) / 31.0, 136, 50));
    }
  }
  return image;
}

RgbImage Noise(int width, int height) {
  RgbImage image = Blank(width, height);
  // The standard fixes this generator's sequence, so the bytes are the same with any standard
  // library.
  std::minstd_rand bytes(kNoiseSeed);
  for (std::uint8_t& byte : image.rgb) {
    byte = static_cast<std::uint8_t>(bytes());
  }
  return image;
}

double Psnr(const RgbImage& a, const RgbImage& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    squared += d * d;
  }
  // Equal images would divide by zero below. Otherwise an error of 5 in every channel gives 10 *
  // log10(65025 / 25), about 34.2 dB.
  if (squared == 0) {
    return INFINITY;
  }
  return 10.0 * std::log10(kPeak * kPeak / (squared / static_cast<double>(a.rgb.size())));
}

QuadrantCentres CentresOf(const RgbImage& image) {
  const int left = image.width / 2;
  const int top = image.height / 2;
  // Splits where Quadrants does, so an odd width puts the extra column on the right: width 5
  // splits at 2, with centres 1 and 3.
  return {{left / 2, left + (image.width - left) / 2}, {top / 2, top + (image.height - top) / 2}};
}

Dib MakeDib(const RgbImage& image, WORD bitCount, bool topDown, BYTE filler) {
  const std::size_t bytes_per_pixel = bitCount / 8;
  const auto stride = static_cast<std::size_t>(DibStride(image.width, bitCount));
  Dib dib;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = image.width;
  dib.header.biHeight = topDown ? -image.height : image.height;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = bitCount;
  dib.header.biCompression = BI_RGB;
  dib.bytes = stride * image.height;
  dib.header.biSizeImage = static_cast<DWORD>(dib.bytes);
  dib.pixels = std::make_unique<BYTE[]>(dib.bytes);
  // Filling first lets the loop below leave filler wherever it writes no colour: at 24 bits and
  // width 3, bytes 9 to 11 of each 12-byte row.
  std::memset(dib.pixels.get(), filler, dib.bytes);
  for (int y = 0; y < image.height; ++y) {
    const int stored_row = topDown ? y : image.height - 1 - y;
    BYTE* row = dib.pixels.get() + static_cast<std::size_t>(stored_row) * stride;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* rgb = image.At(x, y);
      BYTE* pixel = row + x * bytes_per_pixel;
      pixel[0] = rgb[2];
      pixel[1] = rgb[1];
      pixel[2] = rgb[0];
    }
  }
  return dib;
}

std::u16string WidePath(const std::filesystem::path& path) {
  return platform::WidenBytes(path.native());
}

void StartedLibraryTest::SetUp() {
  const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
  ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
}

void StartedLibraryTest::TearDown() {
  // A BitmapPtr local to the test body is disposed before this runs; one held as a fixture member
  // would outlive the library.
  GdiplusShutdown(token_);
}

BitmapPtr CreateBitmap(const Dib& dib) {
  GpBitmap* bitmap = nullptr;
  // The header alone can stand for a BITMAPINFO because uncompressed 24- and 32-bit DIBs need no
  // colour table.
  GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&dib.header), dib.pixels.get(),
                             &bitmap);
  return BitmapPtr(bitmap);
}

CLSID JpegEncoder() {
  CLSID encoder{};
  // ASSERT_GE would not compile in a function that returns a value, so a miss is recorded and the
  // test goes on.
  EXPECT_GE(FindEncoderByMimeType(u"image/jpeg", &encoder), 0);
  return encoder;
}

CLSID PngEncoder() {
  CLSID encoder{};
  EXPECT_GE(FindEncoderByMimeType(u"image/png", &encoder), 0);
  return encoder;
}

}  // namespace imaging_test
