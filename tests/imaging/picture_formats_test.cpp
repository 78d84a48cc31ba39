// The pictures beyond stillgrab's own JPEG: PNG, JPEG at a quality asked
// for, and either encoded into memory. Each PNG is decoded by ffmpeg, not by
// the library that wrote it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/owned_interface.h"
#include "imaging/find_encoder.h"
#include "imaging/memory_stream.h"
#include "imaging/save_frame.h"
#include "support/jpeg_quantisation.h"
#include "support/png_reader.h"
#include "support/run_as_caller.h"
#include "test_images.h"

namespace imaging_test {
namespace {

using test_support::ReadPngFile;
using test_support::ScratchDir;

// Reads byte for byte, with no newline or whitespace handling. A file that cannot be opened gives
// an empty string rather than an error, so callers assert that the save succeeded before they
// compare what this returns.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BitmapCase {
  const char* name;
  int width;
  int height;
  WORD bit_count;
  bool top_down;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const BitmapCase& c) {
  return out << c.name;
}

// WithParamInterface rather than TestWithParam, because the fixture base already brings in
// testing::Test and a second copy would be ambiguous.
class PngRoundTripTest : public StartedLibraryTest,
                         public testing::WithParamInterface<BitmapCase> {};

// Lossless: every pixel comes back as it went in, the rows the right way up,
// and neither the row padding nor a 32-bit pixel's unused byte shows.
TEST_P(PngRoundTripTest, DecodesToExactlyThePixelsGiven) {
  const BitmapCase& c = GetParam();
  const RgbImage source = SmoothPattern(c.width, c.height);
  // The save below takes the pixels away from this bitmap, so the decoded picture is compared with
  // the source image instead.
  Dib dib = MakeDib(source, c.bit_count, c.top_down);
  ScratchDir scratch;
  const auto path = scratch / "frame.png";

  ASSERT_EQ(SaveFrameToFile(dib.header, std::move(dib.pixels), {PictureFormat::kPng, {}},
                            WidePath(path).c_str()),
            Ok);

  const std::optional<RgbImage> written = ReadPngFile(path);
  ASSERT_TRUE(written.has_value()) << "no PNG that ffmpeg decodes";
  EXPECT_EQ(written->width, c.width);
  EXPECT_EQ(written->height, c.height);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the contents
  // of both images.
  EXPECT_TRUE(written->rgb == source.rgb) << "the pixels differ";
}

// At 24 bits a row of 33 pixels is 99 bytes, which a DIB pads to 100, so padding taken for pixels
// would show. At 32 bits a row of 31 pixels is 124 bytes and needs no padding; there the fourth
// byte of each pixel is what must not leak.
INSTANTIATE_TEST_SUITE_P(Bitmaps, PngRoundTripTest,
                         testing::Values(BitmapCase{"BottomUp24", 33, 17, 24, false},
                                         BitmapCase{"TopDown24", 33, 17, 24, true},
                                         BitmapCase{"BottomUp32", 31, 9, 32, false},
                                         BitmapCase{"TopDown32", 31, 9, 32, true},
                                         // Larger than the encoder's output buffer.
                                         BitmapCase{"ManyBuffers", 640, 360, 24, false}),
                         [](const testing::TestParamInfo<BitmapCase>& info) {
                           return std::string(info.param.name);
                         });

class JpegQualityTest : public StartedLibraryTest, public testing::WithParamInterface<int> {};

// The quality asked for sets the quantisation libjpeg writes: the luma
// table's DC step is libjpeg's base step scaled to it.
TEST_P(JpegQualityTest, ScalesTheQuantisationTables) {
  Dib dib = MakeDib(SmoothPattern(64, 48), 24, false);
  ScratchDir scratch;
  const auto path = scratch / "frame.jpg";
  const auto quality = static_cast<ULONG>(GetParam());

  ASSERT_EQ(SaveFrameToFile(dib.header, std::move(dib.pixels), {PictureFormat::kJpeg, quality},
                            WidePath(path).c_str()),
            Ok);

  // The steps are read from the file's own bytes, so the check does not depend on how a decoder
  // would interpret the quality.
  const auto steps = test_support::DcQuantisationSteps(ReadAll(path));
  ASSERT_TRUE(steps.has_value());
  ASSERT_FALSE(steps->empty());
  EXPECT_EQ(steps->front(), test_support::LibjpegLumaDcStep(GetParam()));
  // Correct tables could still sit in a broken file, so the whole picture must decode too.
  EXPECT_TRUE(test_support::ReadJpegFile(path).has_value());
}

// Both branches of libjpeg's scaling are covered: 5000 / q percent below 50, and 200 - 2q percent
// from there up. The base luma DC step of 16 becomes 80 at quality 10, 16 at 50, 8 at 75 and 3 at
// 90. At 100 the scale is 0 and the step is raised to 1, the smallest allowed.
INSTANTIATE_TEST_SUITE_P(Qualities, JpegQualityTest, testing::Values(1, 10, 50, 75, 90, 100));

// Without a quality the picture is the one WriteFrameAsJpeg makes, and 75
// asked for is that same default.
TEST_F(StartedLibraryTest, TheDefaultQualityIsSeventyFive) {
  ScratchDir scratch;
  const RgbImage image = SmoothPattern(40, 30);
  // Two bitmaps of the same image, since each save consumes the pixels it is given.
  Dib plain = MakeDib(image, 24, false);
  Dib asked = MakeDib(image, 24, false);
  const auto plain_path = scratch / "plain.jpg";
  const auto asked_path = scratch / "asked.jpg";
  ASSERT_EQ(
      SaveFrameToFile(plain.header, std::move(plain.pixels), {}, WidePath(plain_path).c_str()), Ok);
  ASSERT_EQ(SaveFrameToFile(asked.header, std::move(asked.pixels), {PictureFormat::kJpeg, 75},
                            WidePath(asked_path).c_str()),
            Ok);
  // Equal bytes prove more than equal quality: every other default must match as well. This relies
  // on the encoder writing nothing that varies between runs, such as a time.
  EXPECT_EQ(ReadAll(asked_path), ReadAll(plain_path));
}

// Parameters the encoder cannot honour are refused before anything is
// written: a setting that silently did not apply would be a wrong picture.
struct ParameterCase {
  const char* name;
  const WCHAR* mime_type;
  GUID guid;
  ULONG type;
  ULONG values;
  ULONG value;
  Status status;
};

std::ostream& operator<<(std::ostream& out, const ParameterCase& c) {
  return out << c.name;
}

class EncoderParameterTest : public StartedLibraryTest,
                             public testing::WithParamInterface<ParameterCase> {};

TEST_P(EncoderParameterTest, RefusesWhatTheEncoderCannotHonour) {
  const ParameterCase& c = GetParam();
  Dib dib = MakeDib(Quadrants(16, 16), 24, false);
  const BitmapPtr bitmap = CreateBitmap(dib);
  ASSERT_NE(bitmap, nullptr);
  CLSID encoder{};
  ASSERT_GE(FindEncoderByMimeType(c.mime_type, &encoder), 0);
  // The parameter holds only a pointer to its value, so this copy has to outlive both the file
  // save and the stream save.
  ULONG value = c.value;
  EncoderParameters parameters{};
  parameters.Count = 1;
  // EncoderParameter puts the number of values before the type, the reverse of ParameterCase. Both
  // are ULONG, so swapping them would still compile.
  parameters.Parameter[0] = {c.guid, c.values, c.type, &value};
  ScratchDir scratch;

  EXPECT_EQ(GdipSaveImageToFile(bitmap.get(), WidePath(scratch / "picture").c_str(), &encoder,
                                &parameters),
            c.status);
  // The folder must be completely empty, which rules out a leftover temporary file as well as the
  // picture.
  EXPECT_TRUE(scratch.Entries().empty());

  // The same parameters go through the stream entry point, which must refuse them with the same
  // status and without a single byte written.
  OwnedInterface<IStream> stream;
  *stream.Receive() = MemoryStream::Create();
  ASSERT_TRUE(stream);
  EXPECT_EQ(GdipSaveImageToStream(bitmap.get(), stream.Get(), &encoder, &parameters), c.status);
  // The downcast is valid because the stream was made by MemoryStream::Create just above.
  EXPECT_TRUE(static_cast<MemoryStream*>(stream.Get())->bytes().empty());
}

constexpr GUID kOtherParameter = {
    0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEC}};

// InvalidParameter is for a quality the JPEG encoder knows but that is malformed: out of range
// (101 is the first value too high), of the wrong type, or with the wrong count. NotImplemented is
// for a well-formed parameter that the chosen encoder does not support. TwoQualities announces two
// values while only one stands behind the pointer, so the count has to be refused before a second
// is read.
INSTANTIATE_TEST_SUITE_P(
    Parameters, EncoderParameterTest,
    testing::Values(ParameterCase{"QualityAbove100", u"image/jpeg", EncoderQuality,
                                  EncoderParameterValueTypeLong, 1, 101, InvalidParameter},
                    ParameterCase{"QualityAsShort", u"image/jpeg", EncoderQuality,
                                  EncoderParameterValueTypeShort, 1, 90, InvalidParameter},
                    ParameterCase{"TwoQualities", u"image/jpeg", EncoderQuality,
                                  EncoderParameterValueTypeLong, 2, 90, InvalidParameter},
                    ParameterCase{"QualityOfAPng", u"image/png", EncoderQuality,
                                  EncoderParameterValueTypeLong, 1, 90, NotImplemented},
                    ParameterCase{"AnotherParameter", u"image/jpeg", kOtherParameter,
                                  EncoderParameterValueTypeLong, 1, 90, NotImplemented}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

struct StreamCase {
  const char* name;
  PictureEncoding encoding;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) {
  return out << c.name;
}

class MemoryPictureTest : public StartedLibraryTest,
                          public testing::WithParamInterface<StreamCase> {};

// A picture encoded into memory is the same picture, byte for byte, as the
// one saved to a file.
TEST_P(MemoryPictureTest, IsTheFilesPictureByteForByte) {
  const RgbImage image = SmoothPattern(50, 30);
  Dib for_file = MakeDib(image, 32, true);
  Dib for_memory = MakeDib(image, 32, true);
  ScratchDir scratch;
  const auto path = scratch / "picture";
  ASSERT_EQ(SaveFrameToFile(for_file.header, std::move(for_file.pixels), GetParam().encoding,
                            WidePath(path).c_str()),
            Ok);
  // Starts non-empty so that an encoder which appended to the string, instead of replacing its
  // contents, would fail the comparison.
  std::string picture = "left over";

  ASSERT_EQ(EncodeFrameInMemory(for_memory.header, std::move(for_memory.pixels),
                                GetParam().encoding, &picture),
            Ok);

  // An unreadable file also reads as empty, so without this check two empty results would pass as
  // equal.
  EXPECT_FALSE(picture.empty());
  EXPECT_TRUE(picture == ReadAll(path)) << "the picture in memory differs from the file's";
}

INSTANTIATE_TEST_SUITE_P(Encodings, MemoryPictureTest,
                         testing::Values(StreamCase{"DefaultJpeg", {}},
                                         StreamCase{"JpegAt90", {PictureFormat::kJpeg, 90}},
                                         StreamCase{"Png", {PictureFormat::kPng, {}}}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

// A bitmap the library refuses leaves the picture empty.
TEST_F(StartedLibraryTest, ARefusedBitmapLeavesNoPicture) {
  Dib dib = MakeDib(Quadrants(8, 8), 24, false);
  // Only the header changes; the pixels are still laid out for 24 bits, so the refusal has to come
  // from the bit count.
  dib.header.biBitCount = 8;
  std::string picture = "left over";
  EXPECT_NE(EncodeFrameInMemory(dib.header, std::move(dib.pixels), {}, &picture), Ok);
  // The earlier text must be gone even though the call failed, so a caller that overlooks the
  // status cannot take old bytes for a picture.
  EXPECT_TRUE(picture.empty());
}

}  // namespace
}  // namespace imaging_test
