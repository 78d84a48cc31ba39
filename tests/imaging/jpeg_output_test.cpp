// Frames written through WriteFrameAsJpeg with the real library, decoded
// back and compared with what went in; and the JPEG's own properties.
#include <cstdio>

// Before libjpeg's headers, which define TRUE and FALSE as macros.
#include "imaging/write_frame_as_jpeg.h"
#include "test_images.h"

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/run_as_caller.h"

namespace imaging_test {
namespace {

using test_support::ReadJpegFile;
using test_support::ScratchDir;

// Peak signal-to-noise ratio in decibels, where a higher value means a closer match; the smooth
// pictures have to reach at least this.
constexpr double kMinPsnr = 35.0;
// How far a flat quadrant's centre may drift from its colour after JPEG.
constexpr int kColourTolerance = 24;

// The bitmap layout a picture is given before it is written. The expected result does not depend
// on the layout, because the decoded file is compared with the picture itself.
struct FrameCase {
  const char* name;
  int width;
  int height;
  WORD bit_count;
  bool top_down;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
  return out << c.name;
}

// The test framework builds a new fixture for each test, so the scratch folder is a new one too
// and a frame found in it was written by that test.
class FrameRoundTripTest : public StartedLibraryTest,
                           public testing::WithParamInterface<FrameCase> {
 protected:
  // Writes the image as this case's bitmap and decodes the file.
  std::optional<RgbImage> WriteAndRead(const RgbImage& image) {
    const FrameCase& c = GetParam();
    Dib dib = MakeDib(image, c.bit_count, c.top_down);
    const auto path = scratch_ / "frame.jpg";
    // The pixels are moved out, so `dib` must not be used for them afterwards. Success is judged
    // from the file alone: one that is missing or cannot be decoded should come back as an empty
    // optional and fail the caller's assertion.
    WriteFrameAsJpeg(dib.header, std::move(dib.pixels), WidePath(path).c_str());
    return ReadJpegFile(path);
  }

  ScratchDir scratch_;
};

// Samples the centre of each quadrant, away from the borders where JPEG mixes neighbouring
// colours. A flipped picture would bring another quadrant to the sampled point, and exchanged
// channels would show in the per-channel comparison. A source value of 200 accepts 176 to 224.
TEST_P(FrameRoundTripTest, KeepsSizeOrientationAndChannels) {
  const FrameCase& c = GetParam();
  const RgbImage source = Quadrants(c.width, c.height);
  const std::optional<RgbImage> written = WriteAndRead(source);
  ASSERT_TRUE(written.has_value()) << "no valid JPEG was written";
  ASSERT_EQ(written->width, c.width);
  ASSERT_EQ(written->height, c.height);
  const QuadrantCentres centres = CentresOf(source);
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      const int x = centres.x[qx];
      const int y = centres.y[qy];
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(written->At(x, y)[channel], source.At(x, y)[channel], kColourTolerance)
            << "quadrant (" << qx << ", " << qy << ") channel " << channel;
      }
    }
  }
}

// Judges the whole picture, where the quadrant test looks at four points, so damage between those
// points or along the edges lowers the result.
TEST_P(FrameRoundTripTest, KeepsASmoothPictureClose) {
  const FrameCase& c = GetParam();
  const RgbImage source = SmoothPattern(c.width, c.height);
  const std::optional<RgbImage> written = WriteAndRead(source);
  ASSERT_TRUE(written.has_value()) << "no valid JPEG was written";
  ASSERT_EQ(written->width, c.width);
  ASSERT_EQ(written->height, c.height);
  EXPECT_GE(Psnr(source, *written), kMinPsnr);
}

// At 24 bits a width of 37 gives 111-byte rows padded to 112, while 64 gives 192 bytes and needs
// no padding. 64 by 48 also divides evenly into the 16-pixel blocks of 4:2:0 JPEG; the other sizes
// leave partly filled blocks at the edges.
INSTANTIATE_TEST_SUITE_P(Bitmaps, FrameRoundTripTest,
                         testing::Values(FrameCase{"Rgb24BottomUpPaddedRows", 37, 29, 24, false},
                                         FrameCase{"Rgb24TopDown", 64, 48, 24, true},
                                         FrameCase{"Rgb32BottomUp", 50, 33, 32, false},
                                         FrameCase{"Rgb32TopDown", 41, 40, 32, true}),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                           return info.param.name;
                         });

class RefusedFrameTest : public StartedLibraryTest {};

// The library takes no 16-bit bitmap: the save goes ahead with no bitmap,
// which writes nothing, and a picture already at the path stays.
TEST_F(RefusedFrameTest, LeavesThePathAsItWas) {
  ScratchDir scratch;
  const auto path = scratch / "frame.jpg";
  { std::ofstream(path, std::ios::binary) << "earlier picture"; }
  Dib dib = MakeDib(Quadrants(16, 16), 32, false);
  // Only the header changes. The buffer still holds 32-bit pixels, 1024 bytes, where the new depth
  // describes 512.
  dib.header.biBitCount = 16;

  WriteFrameAsJpeg(dib.header, std::move(dib.pixels), WidePath(path).c_str());

  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier picture");
  // Besides the unchanged picture, the folder must hold no leftover temporary file.
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"frame.jpg"});
}

class JpegFileTest : public StartedLibraryTest {};

// Releases what the decoder allocated but not the struct itself, which lives on the test's stack.
struct DecompressionDestroyer {
  void operator()(jpeg_decompress_struct* info) const { jpeg_destroy_decompress(info); }
};

// The luminance quantisation table of the JPEG standard (Annex K), row by
// row, which encoders scale for their quality setting.
constexpr std::array<int, DCTSIZE2> kStandardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kDefaultQuality = 75;
// Baseline JPEG stores each quantiser in 8 bits, so scaled values are held to this limit.
constexpr int kBaselineMaxQuantizer = 255;

// Reading the header is enough for these checks, since it also loads the sampling factors and
// quantisation tables; no pixels are decoded.
TEST_F(JpegFileTest, IsBaselineJfifWith420SamplingAtQuality75) {
  ScratchDir scratch;
  const auto path = scratch / "out.jpg";
  const Dib dib = MakeDib(SmoothPattern(40, 30), 24, false);
  const BitmapPtr bitmap = CreateBitmap(dib);
  const CLSID encoder = JpegEncoder();
  ASSERT_EQ(GdipSaveImageToFile(bitmap.get(), WidePath(path).c_str(), &encoder, nullptr), Ok);

  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Declared before the decompressor's owner, so the file is closed only after the decoder that
  // reads from it has been destroyed.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  jpeg_error_mgr errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors);  // a corrupt file ends the test run loudly, as it should
  // The error manager has to be in place before this call, because libjpeg reports failures
  // through it even while creating the object.
  jpeg_create_decompress(&info);
  const std::unique_ptr<jpeg_decompress_struct, DecompressionDestroyer> owner(&info);
  jpeg_stdio_src(&info, file);
  ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);

  EXPECT_TRUE(info.saw_JFIF_marker);
  EXPECT_FALSE(info.progressive_mode);
  EXPECT_FALSE(info.arith_code);
  EXPECT_EQ(info.data_precision, 8);
  EXPECT_EQ(info.jpeg_color_space, JCS_YCbCr);
  ASSERT_EQ(info.num_components, 3);
  // Factors of 2 by 2 for luminance and 1 by 1 for both colour components make 4:2:0: one colour
  // sample for four pixels, so 40 by 30 pixels carry 20 by 15 samples of each colour component.
  EXPECT_EQ(info.comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(info.comp_info[0].v_samp_factor, 2);
  for (int c = 1; c < 3; ++c) {
    EXPECT_EQ(info.comp_info[c].h_samp_factor, 1) << "component " << c;
    EXPECT_EQ(info.comp_info[c].v_samp_factor, 1) << "component " << c;
  }

  const int table = info.comp_info[0].quant_tbl_no;
  ASSERT_NE(info.quant_tbl_ptrs[table], nullptr);
  // Quality 75 gives a scale of 200 - 2 * 75 = 50 percent. The first entry becomes (16 * 50 + 50)
  // / 100 = 8 and the largest, 121, becomes 61. libjpeg keeps `quantval` in natural order, not
  // zigzag, so the index matches the table above directly.
  const int scale = jpeg_quality_scaling(kDefaultQuality);
  for (int i = 0; i < DCTSIZE2; ++i) {
    const int expected =
        std::clamp((kStandardLuminance[i] * scale + 50) / 100, 1, kBaselineMaxQuantizer);
    EXPECT_EQ(info.quant_tbl_ptrs[table]->quantval[i], expected) << "coefficient " << i;
  }
}

}  // namespace
}  // namespace imaging_test
