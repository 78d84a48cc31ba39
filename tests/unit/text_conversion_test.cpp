// Arguments and paths survive the trip through UTF-16 unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text.h"
#include "text/utf16.h"

namespace {

using platform::NarrowToBytes;
using platform::WidenBytes;

class RoundTripTest : public testing::TestWithParam<std::string> {};

// The names that are not valid UTF-8 matter most here. For instance, ED B2 80 would read as
// U+DC80, the very unit that stands for the stray byte 80. If WidenBytes took it for a character,
// one byte would come back instead of three.
TEST_P(RoundTripTest, BytesComeBackUnchanged) {
  const std::u16string wide = WidenBytes(GetParam());
  const std::optional<std::string> bytes = NarrowToBytes(wide);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Names, RoundTripTest,
    testing::Values(
        std::string("plain.mp4"), std::string("with blanks and \"quotes\"\\.mkv"),
        std::string("caf\xc3\xa9 \xe6\x98\xa0\xe5\x83\x8f \xf0\x9f\x8e\xac.webm"),  // valid UTF-8
        std::string("latin1-\xe9t\xe9.avi"),                                        // not UTF-8
        std::string("\xff\xfe\x80\xbf"),                                            // stray bytes
        std::string("\xc0\xaf overlong"),               // overlong slash
        std::string("\xed\xa0\x80 encoded surrogate"),  // surrogates are not UTF-8
        std::string("\xed\xb2\x80 looks like an escape"), std::string("cut short \xe6\x98"),
        std::string("\xf4\x90\x80\x80 too high"), std::string("")));

TEST(WidenBytesTest, ValidUtf8BecomesTheSameCharacters) {
  EXPECT_EQ(WidenBytes("caf\xc3\xa9"), u"caf\u00e9");
  EXPECT_EQ(WidenBytes("\xf0\x9f\x8e\xac"), u"\U0001F3AC");
  // A byte that is not part of valid UTF-8 becomes 0xDC00 plus the byte, so E9 gives the lone low
  // surrogate 0xDCE9.
  EXPECT_EQ(WidenBytes("\xe9"), std::u16string(1, char16_t{0xDCE9}));
}

TEST(NarrowToBytesTest, RefusesWhatNamesNoBytes) {
  EXPECT_FALSE(
      NarrowToBytes(std::u16string(1, char16_t{0xD800})).has_value());  // lone high surrogate
  // 0xDC10 would stand for byte 0x10, which is ASCII and so is never escaped when widening.
  EXPECT_FALSE(
      NarrowToBytes(std::u16string(1, char16_t{0xDC10})).has_value());  // no byte below 0x80
  // The length of 3 keeps the NUL inside the string; without it the constructor would stop after
  // the first letter.
  EXPECT_FALSE(NarrowToBytes(std::u16string(u"a\0b", 3)).has_value());
}

TEST(WideCharToMultiByteTest, ReportsTheSizeAndConvertsWithTheTerminator) {
  // A count of -1 takes in the terminator: one byte each for the two digits, two for U+00E9 and
  // one for the NUL make 5. With no buffer and a size of 0, the call just reports that size.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"12\u00e9", -1, nullptr, 0, nullptr, nullptr), 5);
  char buffer[8];
  EXPECT_EQ(
      WideCharToMultiByte(CP_ACP, 0, u"12\u00e9", -1, buffer, sizeof buffer, nullptr, nullptr), 5);
  EXPECT_STREQ(buffer, "12\xc3\xa9");
  // An explicit count converts just that many units and adds no terminator, hence 2 and not 3.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"123", 2, buffer, sizeof buffer, nullptr, nullptr), 2);
}

TEST(WideCharToMultiByteTest, TooSmallABufferGivesZeroAndNothingPastItsEnd) {
  char buffer[8];
  // Five digits and the terminator need 6 bytes, but the call is told of 5. The filling makes a
  // write into the last three bytes of the array show.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"12345", -1, buffer, 5, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(buffer + 5, 3), "###");
}

TEST(WideCharToMultiByteTest, RefusesInvalidArguments) {
  char buffer[8];
  // Each call breaks one argument in turn: the code page, the text, the count of units, the size
  // of the buffer. A count of 0 is refused, unlike -1.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"1", -1, buffer, 8, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, buffer, 8, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"1", 0, buffer, 8, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"1", -1, buffer, -1, nullptr, nullptr), 0);
}

}  // namespace
