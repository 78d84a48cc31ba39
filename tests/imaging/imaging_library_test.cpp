// The imaging library's own promises: start-up and shutdown, the encoder
// table, which bitmaps it takes, and that it reads only the pixels it is
// given and keeps its own copy.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/owned_interface.h"
#include "imaging/memory_stream.h"
#include "platform/crt.h"
#include "support/png_reader.h"
#include "support/run_as_caller.h"
#include "test_images.h"

namespace imaging_test {
namespace {

using test_support::ScratchDir;

// Calls the imaging library directly in four groups: start-up tokens, the encoder listing, the
// headers a bitmap may have, and the pixels a save reads. The start-up tests start and stop the
// library themselves and give back their tokens before they end, because the running state is
// shared by the whole process. The other tests build on StartedLibraryTest. The listing tests
// share a fixture that first asks for the count and size and then has a block of exactly that size
// filled. The pixel tests pass a DIB through bitmap creation and a PNG save, then decode the file
// and compare it with the source.
constexpr GdiplusStartupInput kVersion1{1, nullptr, FALSE, FALSE};

// The platform's published encoder identifiers.
constexpr CLSID kJpegEncoder = {
    0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0, 0, 0xF8, 0x1E, 0xF3, 0x2E}};
// Differs from the JPEG identifier only in the last digit of the first field, so a comparison that
// skipped that field would confuse the two.
constexpr CLSID kPngEncoder = {
    0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0, 0, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr DWORD kEncoderFlag = 0x1;
constexpr DWORD kDecoderFlag = 0x2;
constexpr DWORD kBuiltinFlag = 0x10000;

// Asks for the size of the encoder listing, which needs no token and answers Ok only while at
// least one start-up is outstanding. That makes it a probe for the running state.
bool Started() {
  UINT count = 0;
  UINT size = 0;
  return GdipGetImageEncodersSize(&count, &size) == Ok;
}

// --- Start-up and shutdown ---------------------------------------------------

TEST(ImagingStartupTest, RunsUntilEveryTokenIsGivenBack) {
  ULONG_PTR first = 0;
  ULONG_PTR second = 0;
  ASSERT_EQ(GdiplusStartup(&first, &kVersion1, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&second, &kVersion1, nullptr), Ok);
  // The repeated shutdown below depends on this: with equal tokens, giving back the first one
  // twice would also end the second start-up.
  EXPECT_NE(first, second);

  GdiplusShutdown(first);
  EXPECT_TRUE(Started()) << "one start-up is still outstanding";
  GdiplusShutdown(first);  // the same token twice ends nothing more
  EXPECT_TRUE(Started());
  GdiplusShutdown(0);  // nor does a token never handed out
  EXPECT_TRUE(Started());
  GdiplusShutdown(second);
  EXPECT_FALSE(Started());
}

// Each refused call has one thing wrong with it. The last part checks that a start-up that
// succeeds clears the hooks it was handed.
TEST(ImagingStartupTest, RefusesWhatItCannotStart) {
  ULONG_PTR token = 0;
  const GdiplusStartupInput version2{2, nullptr, FALSE, FALSE};
  EXPECT_EQ(GdiplusStartup(&token, &version2, nullptr), UnsupportedGdiplusVersion);
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(nullptr, &kVersion1, nullptr), InvalidParameter);
  // There is no background thread to suppress, and no hooks to drive one.
  const GdiplusStartupInput no_thread{1, nullptr, TRUE, FALSE};
  GdiplusStartupOutput hooks{};
  EXPECT_EQ(GdiplusStartup(&token, &no_thread, &hooks), NotImplemented);
  // None of the refused calls may leave a start-up counted, or the library would still be running
  // here with no token to end it.
  EXPECT_FALSE(Started());

  // A non-null value is planted so that the null check after the start-up proves the library wrote
  // the field. The other hook is null already, from the zeroed struct.
  hooks.NotificationUnhook = [](ULONG_PTR) {};
  ASSERT_EQ(GdiplusStartup(&token, &kVersion1, &hooks), Ok);
  EXPECT_EQ(hooks.NotificationHook, nullptr);
  EXPECT_EQ(hooks.NotificationUnhook, nullptr);
  GdiplusShutdown(token);
  EXPECT_FALSE(Started());
}

// The bitmap is made while the library runs, so the later save has a real bitmap and a real
// encoder identifier, and only the missing start-up can make it fail.
TEST(ImagingStartupTest, EveryCallFailsBeforeStartupAndAfterShutdown) {
  ULONG_PTR token = 0;
  ASSERT_EQ(GdiplusStartup(&token, &kVersion1, nullptr), Ok);
  const Dib dib = MakeDib(Quadrants(8, 8), 24, false);
  const BitmapPtr bitmap = CreateBitmap(dib);
  ASSERT_NE(bitmap, nullptr);
  GdiplusShutdown(token);

  ScratchDir scratch;
  const std::u16string path = WidePath(scratch / "out.jpg");
  UINT count = 0;
  UINT size = 0;
  // Large enough for the size claimed below. That count and size need not match the real table,
  // since the missing start-up must be reported whatever the arguments say.
  std::vector<BYTE> block(4096);
  GpBitmap* created = nullptr;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GdiplusNotInitialized);
  EXPECT_EQ(GdipGetImageEncoders(2, 4096, reinterpret_cast<ImageCodecInfo*>(block.data())),
            GdiplusNotInitialized);
  EXPECT_EQ(GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&dib.header),
                                       dib.pixels.get(), &created),
            GdiplusNotInitialized);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(GdipSaveImageToFile(bitmap.get(), path.c_str(), &kJpegEncoder, nullptr),
            GdiplusNotInitialized);
  // The refused save must fail before it creates its output file; even an empty one would show up
  // here.
  EXPECT_TRUE(scratch.Entries().empty());
  // The bitmap made before the shutdown is still freed by the deleter.
}

// --- The encoder table -------------------------------------------------------

class EncoderTableTest : public StartedLibraryTest {
 protected:
  // The base class goes first, since the size query fails until the library is started. The block
  // is zeroed because the refusal test later looks for any byte that changed. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    StartedLibraryTest::SetUp();
    ASSERT_EQ(GdipGetImageEncodersSize(&count_, &size_), Ok);
    block_.assign(size_, 0);
  }
  ImageCodecInfo* Records() { return reinterpret_cast<ImageCodecInfo*>(block_.data()); }
  // True when the whole range lies behind the records. A pointer into the records themselves
  // fails, and a range may end exactly at the block's end: in a 400-byte block, 12 bytes at offset
  // 388 pass and 12 at 389 do not.
  bool InBlock(const void* p, std::size_t bytes) const {
    const auto* b = static_cast<const BYTE*>(p);
    const BYTE* strings = block_.data() + count_ * sizeof(ImageCodecInfo);
    return b >= strings && b + bytes <= block_.data() + block_.size();
  }
  // Null is tested first because wcslen would read through it. The terminator counts as part of
  // the text: "image/png" has 9 characters, so 10 units of 2 bytes, 20 in all, must fit.
  bool TextInBlock(const WCHAR* text) const {
    return text != nullptr && InBlock(text, (crt::wcslen(text) + 1) * sizeof(WCHAR));
  }

  UINT count_ = 0;
  UINT size_ = 0;
  std::vector<BYTE> block_;  // std::vector's allocator aligns for any record
};

// What a caller walking the table relies on, whatever encoders it holds:
// every pointer leads into the block behind the records, and each record
// describes an encoder and no decoder.
TEST_F(EncoderTableTest, EveryRecordPointsInsideTheBlock) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(count_, 0u);
  ASSERT_EQ(GdipGetImageEncoders(count_, size_, Records()), Ok);
  for (UINT i = 0; i < count_; ++i) {
    SCOPED_TRACE(i);
    const ImageCodecInfo& record = Records()[i];
    EXPECT_TRUE(TextInBlock(record.MimeType));
    EXPECT_TRUE(TextInBlock(record.FilenameExtension));
    EXPECT_TRUE(TextInBlock(record.CodecName));
    EXPECT_TRUE(TextInBlock(record.FormatDescription));
    EXPECT_EQ(record.DllName, nullptr);
    // Only these three bits are compared, so a record may carry others. 0x10001 passes; 0x10003,
    // which also claims a decoder, fails.
    EXPECT_EQ(record.Flags & (kEncoderFlag | kDecoderFlag | kBuiltinFlag),
              kEncoderFlag | kBuiltinFlag);
    // With exactly one signature, SigSize is the full length of both the pattern and the mask,
    // which the range checks below rely on.
    ASSERT_EQ(record.SigCount, 1u);
    ASSERT_GT(record.SigSize, 0u);
    EXPECT_TRUE(InBlock(record.SigPattern, record.SigSize));
    EXPECT_TRUE(InBlock(record.SigMask, record.SigSize));
  }
}

// A lookup by MIME type finds one encoder, and a class identifier names one.
TEST_F(EncoderTableTest, MimeTypesAndIdentifiersAreEachListedOnce) {
  ASSERT_EQ(GdipGetImageEncoders(count_, size_, Records()), Ok);
  for (UINT i = 0; i < count_; ++i) {
    // Starting at i + 1 compares each pair once and never a record with itself: three records give
    // 0-1, 0-2 and 1-2.
    for (UINT j = i + 1; j < count_; ++j) {
      SCOPED_TRACE(testing::Message() << i << " and " << j);
      EXPECT_NE(crt::wcscmp(Records()[i].MimeType, Records()[j].MimeType), 0);
      EXPECT_FALSE(IsEqualGUID(Records()[i].Clsid, Records()[j].Clsid));
    }
  }
}

struct FormatCase {
  const char* name;
  const WCHAR* mime_type;
  CLSID published;  // the platform's identifier, which callers may hold
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EncoderForFormatTest : public EncoderTableTest,
                             public testing::WithParamInterface<FormatCase> {};

// The formats the tools write are listed under their MIME types with the
// platform's identifiers, and what each saves starts with the signature its
// record gives.
TEST_P(EncoderForFormatTest, IsFoundByMimeTypeAndWritesItsSignature) {
  ASSERT_EQ(GdipGetImageEncoders(count_, size_, Records()), Ok);
  const ImageCodecInfo* found = nullptr;
  for (UINT i = 0; i < count_; ++i) {
    if (crt::wcscmp(Records()[i].MimeType, GetParam().mime_type) == 0) {
      found = &Records()[i];
    }
  }
  ASSERT_NE(found, nullptr) << "not listed";
  EXPECT_TRUE(IsEqualGUID(found->Clsid, GetParam().published));

  const Dib dib = MakeDib(Quadrants(16, 8), 24, false);
  const BitmapPtr bitmap = CreateBitmap(dib);
  ASSERT_NE(bitmap, nullptr);
  OwnedInterface<IStream> stream;
  *stream.Receive() = MemoryStream::Create();
  ASSERT_TRUE(stream);
  // Saves with the identifier taken from the record, not the published constant, as a caller that
  // looked the encoder up would do.
  ASSERT_EQ(GdipSaveImageToStream(bitmap.get(), stream.Get(), &found->Clsid, nullptr), Ok);
  const std::string& bytes = static_cast<MemoryStream*>(stream.Get())->bytes();
  // Stops the test when the output is shorter than the signature, so that the loop below cannot
  // index past its end.
  ASSERT_GE(bytes.size(), found->SigSize);
  // Every byte of the signature counts: a mask that let some through would
  // claim files of other formats.
  for (DWORD i = 0; i < found->SigSize; ++i) {
    // The cast matters where char is signed: a PNG's first byte, 0x89, would otherwise compare as
    // -119 against 137.
    EXPECT_EQ(static_cast<BYTE>(bytes[i]), found->SigPattern[i]) << "byte " << i;
    EXPECT_EQ(found->SigMask[i], 0xFF) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EncoderForFormatTest,
                         testing::Values(FormatCase{"Jpeg", u"image/jpeg", kJpegEncoder},
                                         FormatCase{"Png", u"image/png", kPngEncoder}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

// Tries one below and one above each reported number, so a size that is too large is refused as
// well as one that is too small. The final count relies on the zeroed block from SetUp.
TEST_F(EncoderTableTest, RefusesACountOrSizeOtherThanReported) {
  EXPECT_EQ(GdipGetImageEncoders(count_ - 1, size_, Records()), InvalidParameter);
  EXPECT_EQ(GdipGetImageEncoders(count_ + 1, size_, Records()), InvalidParameter);
  EXPECT_EQ(GdipGetImageEncoders(count_, size_ - 1, Records()), InvalidParameter);
  EXPECT_EQ(GdipGetImageEncoders(count_, size_ + 1, Records()), InvalidParameter);
  EXPECT_EQ(GdipGetImageEncoders(count_, size_, nullptr), InvalidParameter);
  EXPECT_EQ(std::count(block_.begin(), block_.end(), 0), static_cast<long>(block_.size()))
      << "a refused call wrote into the block";
}

// --- Which bitmaps it takes --------------------------------------------------

struct RefusalCase {
  const char* name;
  // Changes a header that was valid until then, so the refusal can only come from what this
  // function altered. The lambdas below capture nothing and so convert to a plain function
  // pointer.
  void (*spoil)(BITMAPINFOHEADER*);
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
  return out << c.name;
}

class BitmapRefusalTest : public StartedLibraryTest,
                          public testing::WithParamInterface<RefusalCase> {};

TEST_P(BitmapRefusalTest, RefusesWithInvalidParameter) {
  // The pixel buffer stays that of a 16 by 8 picture whatever the header claims afterwards, so the
  // refusal has to come from the header alone.
  Dib dib = MakeDib(Quadrants(16, 8), 24, false);
  GetParam().spoil(&dib.header);
  GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(&dib);  // must be overwritten with null
  EXPECT_EQ(GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&dib.header),
                                       dib.pixels.get(), &bitmap),
            InvalidParameter);
  EXPECT_EQ(bitmap, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BitmapRefusalTest,
    testing::Values(
        RefusalCase{"ZeroWidth", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
        RefusalCase{"NegativeWidth", [](BITMAPINFOHEADER* h) { h->biWidth = -16; }},
        RefusalCase{"ZeroHeight", [](BITMAPINFOHEADER* h) { h->biHeight = 0; }},
        RefusalCase{"SmallestHeight", [](BITMAPINFOHEADER* h) { h->biHeight = INT_MIN; }},
        RefusalCase{"WidthOverTheBound", [](BITMAPINFOHEADER* h) { h->biWidth = 65501; }},
        RefusalCase{"HeightOverTheBound", [](BITMAPINFOHEADER* h) { h->biHeight = -65501; }},
        RefusalCase{"BytesOverTheBound",
                    [](BITMAPINFOHEADER* h) {
                      // Each side is one less than the 65501 refused above, so it is the product
                      // that is too large: 65500 * 3 bytes a row, times 65500 rows, is
                      // 12,870,750,000 bytes.
                      h->biWidth = 65500;
                      h->biHeight = 65500;
                    }},
        RefusalCase{"EightBits", [](BITMAPINFOHEADER* h) { h->biBitCount = 8; }},
        RefusalCase{"SixteenBits", [](BITMAPINFOHEADER* h) { h->biBitCount = 16; }},
        RefusalCase{"BitFields",
                    [](BITMAPINFOHEADER* h) {
                      // A depth of 32 is accepted by itself, as the pixel cases below show, so the
                      // refusal here is down to the compression field.
                      h->biBitCount = 32;
                      h->biCompression = BI_BITFIELDS;
                    }},
        RefusalCase{"Compressed", [](BITMAPINFOHEADER* h) { h->biCompression = 1; }},
        RefusalCase{"TwoPlanes", [](BITMAPINFOHEADER* h) { h->biPlanes = 2; }},
        RefusalCase{"HeaderSizeMissing", [](BITMAPINFOHEADER* h) { h->biSize = 0; }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Each creation call has a single null argument and is otherwise valid, so no other check can
// account for the refusal.
TEST_F(StartedLibraryTest, BitmapCreationRefusesNullArguments) {
  const Dib dib = MakeDib(Quadrants(4, 4), 24, false);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(&dib.header);
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromGdiDib(nullptr, dib.pixels.get(), &bitmap), InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromGdiDib(info, nullptr, &bitmap), InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromGdiDib(info, dib.pixels.get(), nullptr), InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(nullptr), InvalidParameter);
}

// --- Reading the pixels ------------------------------------------------------

// Pixel bytes placed against an inaccessible page, so that reading one byte
// outside them ends the test with a fault.
class GuardedPixels {
 public:
  enum class Guard { kAfter, kBefore };

  // Maps the data pages with one closed page on either side. With 4096-byte pages and 2128 bytes
  // of pixels there is one data page in a mapping of 12288 bytes; kBefore puts the pixels at
  // offset 4096, kAfter at 6064, so that they end at 8192 where the last closed page begins.
  GuardedPixels(const Dib& dib, Guard guard) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t data_pages = (dib.bytes + page_ - 1) / page_;
    length_ = (data_pages + 2) * page_;
    void* mapping =
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // pixels_ stays null in this case, which the test checks before using the buffer.
    if (mapping == MAP_FAILED) {
      return;
    }
    base_ = static_cast<BYTE*>(mapping);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + (data_pages + 1) * page_, page_, PROT_NONE);
    BYTE* first_data = base_ + page_;
    // Only the chosen side touches a closed page. Unless the pixels fill whole pages, the other
    // side has slack in which a stray read goes unnoticed, hence the separate cases for each
    // guard.
    pixels_ = guard == Guard::kBefore ? first_data : first_data + data_pages * page_ - dib.bytes;
    std::memcpy(pixels_, dib.pixels.get(), dib.bytes);
  }
  // Unmaps the closed pages along with the data; base_ is null when the mapping failed and there
  // is nothing to release.
  ~GuardedPixels() {
    if (base_ != nullptr) {
      munmap(base_, length_);
    }
  }
  // A copy would unmap the same pages a second time.
  GuardedPixels(const GuardedPixels&) = delete;
  GuardedPixels& operator=(const GuardedPixels&) = delete;

  BYTE* pixels() const { return pixels_; }

 private:
  std::size_t page_ = 0;
  std::size_t length_ = 0;
  BYTE* base_ = nullptr;
  BYTE* pixels_ = nullptr;
};

struct PixelCase {
  const char* name;
  WORD bit_count;
  bool top_down;
  GuardedPixels::Guard guard;
};

std::ostream& operator<<(std::ostream& out, const PixelCase& c) {
  return out << c.name;
}

class BitmapPixelsTest : public StartedLibraryTest,
                         public testing::WithParamInterface<PixelCase> {};

// The pixels sit between two inaccessible pages; the bitmap is saved as a
// PNG, which keeps every pixel, after the caller's bytes were overwritten,
// and must come back exactly.
// As with GDI+'s own bitmaps made from a DIB, the pixels are read where
// the caller keeps them, when the bitmap is saved: a frame is not copied.
TEST_P(BitmapPixelsTest, ReadsOnlyTheDescribedRowsWhereTheCallerKeepsThem) {
  const PixelCase& c = GetParam();
  const RgbImage source = Quadrants(37, 19);  // 24-bit rows of 111 bytes, padded to 112
  // The buffer holds this pattern only while the bitmap is created. A library that copied the
  // pixels at that point would save it, and the comparison with source would fail.
  const RgbImage first = SmoothPattern(37, 19);
  const Dib dib = MakeDib(first, c.bit_count, c.top_down);
  // Declared before the bitmap and so destroyed after it, which keeps the pixels mapped for as
  // long as the bitmap may refer to them.
  const GuardedPixels guarded(dib, c.guard);
  ASSERT_NE(guarded.pixels(), nullptr);

  GpBitmap* created = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&dib.header),
                                       guarded.pixels(), &created),
            Ok);
  const BitmapPtr bitmap(created);
  const Dib drawn = MakeDib(source, c.bit_count, c.top_down);
  // Both DIBs have the same dimensions, depth and row order, so dib.bytes is the right length for
  // this one too and the copy stays clear of the closed pages.
  std::memcpy(guarded.pixels(), drawn.pixels.get(), dib.bytes);

  ScratchDir scratch;
  const auto path = scratch / "view.png";
  const CLSID encoder = PngEncoder();
  ASSERT_EQ(GdipSaveImageToFile(bitmap.get(), WidePath(path).c_str(), &encoder, nullptr), Ok);
  const std::optional<RgbImage> written = test_support::ReadPngFile(path);
  ASSERT_TRUE(written.has_value());
  // The dimensions are checked before the bytes, since pictures of different shapes can hold
  // equally many bytes.
  ASSERT_EQ(written->width, source.width);
  ASSERT_EQ(written->height, source.height);
  EXPECT_TRUE(written->rgb == source.rgb) << "the PNG is not the pixels as they are at the save";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BitmapPixelsTest,
    testing::Values(
        PixelCase{"Rgb24BottomUpEndsAtGuard", 24, false, GuardedPixels::Guard::kAfter},
        PixelCase{"Rgb24BottomUpStartsAtGuard", 24, false, GuardedPixels::Guard::kBefore},
        PixelCase{"Rgb24TopDownEndsAtGuard", 24, true, GuardedPixels::Guard::kAfter},
        PixelCase{"Rgb24TopDownStartsAtGuard", 24, true, GuardedPixels::Guard::kBefore},
        PixelCase{"Rgb32BottomUpEndsAtGuard", 32, false, GuardedPixels::Guard::kAfter},
        PixelCase{"Rgb32TopDownStartsAtGuard", 32, true, GuardedPixels::Guard::kBefore}),
    [](const testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace imaging_test
