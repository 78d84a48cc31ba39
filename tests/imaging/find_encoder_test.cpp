// The encoder lookup against tables served by a stand-in library (see
// fake_encoder_library.h): which entry it picks, when it gives up, and that
// it only searches a table the library filled.
#include <gtest/gtest.h>

#include "fake_encoder_library.h"
#include "imaging/find_encoder.h"

namespace {

using fake_imaging::FakeEncoder;
using fake_imaging::FakeLibrary;

// The identifiers differ from one another, so the one a lookup returns tells which entry it was
// taken from, even when two entries share a MIME type.
constexpr CLSID kBmp = {0x11111111, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kJpeg = {0x22222222, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kSecondJpeg = {0x33333333, 0x3, 0x3, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr CLSID kPng = {0x44444444, 0x4, 0x4, {4, 4, 4, 4, 4, 4, 4, 4}};
// What the identifier holds before the lookup; a miss must leave it so.
constexpr CLSID kUntouched = {0xDEADBEEF, 0xDEAD, 0xBEEF, {9, 9, 9, 9, 9, 9, 9, 9}};

// One table and what the lookup must make of it. The two counts show how far the lookup got: 1
// allocation with 0 fills means that it stopped when malloc failed.
struct LookupCase {
  const char* name;
  FakeLibrary library;
  int index;      // expected result
  CLSID encoder;  // expected identifier afterwards
  int allocations;
  int fill_calls;
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) {
  return out << c.name;
}

FakeLibrary Serving(std::vector<FakeEncoder> encoders) {
  FakeLibrary library;
  library.encoders = std::move(encoders);
  return library;
}

// The count stays 1 while the size is 0, so this reaches the size check separately from the empty
// table.
FakeLibrary ReportingSizeZero() {
  FakeLibrary library = Serving({{kJpeg, u"image/jpeg"}});
  library.reported_size = 0;
  return library;
}

FakeLibrary FailingAllocation() {
  FakeLibrary library = Serving({{kJpeg, u"image/jpeg"}});
  library.fail_allocations = true;
  return library;
}

// The fake still writes both records before answering GenericError. A lookup that ignored the
// status would find the JPEG entry and return 1 instead of -1.
FakeLibrary FailingFill() {
  FakeLibrary library = Serving({{kBmp, u"image/bmp"}, {kJpeg, u"image/jpeg"}});
  library.fill_status = GenericError;
  return library;
}

class FindEncoderByMimeTypeTest : public testing::TestWithParam<LookupCase> {};

// The case's state replaces whatever an earlier test left, which also sets the counters back to
// zero before the lookup runs.
TEST_P(FindEncoderByMimeTypeTest, FindsTheFirstExactMatchOrLeavesTheIdentifier) {
  const LookupCase& c = GetParam();
  FakeLibrary& library = fake_imaging::Library();
  library = c.library;
  CLSID encoder = kUntouched;

  const int index = FindEncoderByMimeType(u"image/jpeg", &encoder);

  // The counters are copied before the reset on the next line wipes them, and the checks below
  // read the copy.
  const FakeLibrary observed = library;
  library = FakeLibrary{};  // lets the test framework allocate again
  EXPECT_EQ(index, c.index);
  EXPECT_TRUE(IsEqualGUID(encoder, c.encoder));
  EXPECT_EQ(observed.allocations, c.allocations);
  EXPECT_EQ(observed.fill_calls, c.fill_calls);
  EXPECT_EQ(observed.unfreed, 0) << "the table block must be freed on every path";
}

// After the table come the expected index, identifier, malloc calls and fill calls. An empty table
// or a zero size must end the lookup before it allocates (0, 0), whereas a completed search
// without a match still costs one allocation and one fill (1, 1) and returns -1.
INSTANTIATE_TEST_SUITE_P(
    Tables, FindEncoderByMimeTypeTest,
    testing::Values(
        LookupCase{"JpegNotFirst",
                   Serving({{kBmp, u"image/bmp"}, {kJpeg, u"image/jpeg"}, {kPng, u"image/png"}}), 1,
                   kJpeg, 1, 1},
        LookupCase{
            "FirstOfTwoMatchesWins",
            Serving({{kBmp, u"image/bmp"}, {kJpeg, u"image/jpeg"}, {kSecondJpeg, u"image/jpeg"}}),
            1, kJpeg, 1, 1},
        LookupCase{"JpegOnlyInCapitals", Serving({{kBmp, u"image/bmp"}, {kJpeg, u"IMAGE/JPEG"}}),
                   -1, kUntouched, 1, 1},
        LookupCase{"PrefixesAndExtensionsDoNotMatch",
                   Serving({{kBmp, u"image/jpe"}, {kPng, u"image/jpegx"}, {kJpeg, u"image/jpeg"}}),
                   2, kJpeg, 1, 1},
        LookupCase{"NullMimeTypeBeforeJpegIsSkipped",
                   Serving({{kBmp, std::nullopt}, {kJpeg, u"image/jpeg"}}), 1, kJpeg, 1, 1},
        LookupCase{"NoEncoders", Serving({}), -1, kUntouched, 0, 0},
        LookupCase{"SizeZeroAllocatesNothing", ReportingSizeZero(), -1, kUntouched, 0, 0},
        LookupCase{"AllocationFails", FailingAllocation(), -1, kUntouched, 1, 0},
        LookupCase{"UnfilledTableIsNotSearched", FailingFill(), -1, kUntouched, 1, 1}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

}  // namespace
