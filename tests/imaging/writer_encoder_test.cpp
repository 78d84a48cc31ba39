// Which encoder the writer saves with, against tables served by a stand-in
// library (see fake_encoder_library.h): the real library always lists a JPEG
// encoder, so only the stand-in can show what the writer does without one.
#include <gtest/gtest.h>

#include <memory>

#include "fake_encoder_library.h"
#include "imaging/write_frame_as_jpeg.h"

namespace {

using fake_imaging::FakeEncoder;
using fake_imaging::FakeLibrary;

constexpr CLSID kBmp = {0x11111111, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kJpeg = {0x22222222, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr LONG kSide = 2;
constexpr std::size_t kFrameBytes = 16;  // two rows of 2 pixels, padded to 8 bytes

// Runs the writer on a small frame against the table given; returns what the
// stand-in library saw.
FakeLibrary WriteAgainst(std::vector<FakeEncoder> encoders) {
  FakeLibrary& library = fake_imaging::Library();
  library = FakeLibrary{};
  library.encoders = std::move(encoders);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kSide;
  header.biHeight = kSide;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  WriteFrameAsJpeg(header, std::make_unique<BYTE[]>(kFrameBytes), u"picture.jpg");
  const FakeLibrary observed = library;
  library = FakeLibrary{};
  return observed;
}

TEST(WriterEncoderTest, SavesWithTheJpegEncoderTheTableNames) {
  const FakeLibrary seen = WriteAgainst({{kBmp, u"image/bmp"}, {kJpeg, u"image/jpeg"}});

  ASSERT_EQ(seen.saves.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(seen.saves[0], kJpeg));
  EXPECT_EQ(seen.bitmaps_disposed, seen.bitmaps_created);
}

TEST(WriterEncoderTest, WithoutAJpegEncoderMakesNoSave) {
  const FakeLibrary seen = WriteAgainst({{kBmp, u"image/bmp"}});

  EXPECT_TRUE(seen.saves.empty()) << "no identifier names a JPEG encoder";
  EXPECT_EQ(seen.bitmaps_disposed, seen.bitmaps_created);
}

}  // namespace
