#include "app/parse_clock_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct ClockCase {
  std::u16string text;
  std::optional<double> seconds;  // nullopt: refused
};

// Shows the text with every unit outside printable ASCII as \uXXXX.
void PrintTo(const ClockCase& c, std::ostream* out) {
  *out << '"';
  for (const char16_t unit : c.text) {
    if (unit >= 0x20 && unit < 0x7F) {
      *out << static_cast<char>(unit);
    } else {
      *out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<unsigned>(unit)
           << std::dec;
    }
  }
  *out << '"';
}

class ParseClockTimeTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ParseClockTimeTest, AcceptsOnlySecondsAndClockTimes) {
  EXPECT_EQ(ParseClockTime(GetParam().text.c_str()), GetParam().seconds)
      << "text of " << GetParam().text.size() << " units";
}

constexpr std::optional<double> kRefused = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseClockTimeTest,
    testing::Values(
        // Seconds alone may be any size; leading zeros are digits like others.
        ClockCase{u"0", 0}, ClockCase{u"90", 90}, ClockCase{u"007", 7},
        ClockCase{u"2147483647", 2147483647},
        // MM:SS and HH:MM:SS; the first field is not bounded by 60.
        ClockCase{u"1:30", 90}, ClockCase{u"1:5", 65}, ClockCase{u"0:59", 59},
        ClockCase{u"59:59", 3599}, ClockCase{u"120:00", 7200}, ClockCase{u"1:00:00", 3600},
        ClockCase{u"01:02:03", 3723}, ClockCase{u"100:00:00", 360000},
        ClockCase{u"596523:14:07", 2147483647},  // the largest total
        // A fraction of the last field, ffmpeg's way: the nearest double to
        // the decimal written, so 62.5 is exactly 62.5.
        ClockCase{u"1.5", 1.5}, ClockCase{u"0.04", 0.04}, ClockCase{u"01:02.5", 62.5},
        ClockCase{u"00:01:02.500", 62.5}, ClockCase{u"1:30.25", 90.25},
        ClockCase{u"0.000000001", 1e-9}, ClockCase{u"2147483647.000", 2147483647},
        ClockCase{u"596523:14:07.0", 2147483647},
        // A fraction anywhere else, without digits, too long or past the end.
        ClockCase{u"1.", kRefused}, ClockCase{u".5", kRefused}, ClockCase{u"1.5.5", kRefused},
        ClockCase{u"1.5:30", kRefused}, ClockCase{u"1:.5", kRefused},
        ClockCase{u"0.1234567891", kRefused}, ClockCase{u"1,5", kRefused},
        ClockCase{u"2147483647.5", kRefused}, ClockCase{u"596523:14:07.000000001", kRefused},
        // Digit counts: no more than the largest total needs, two after it.
        ClockCase{u"00000000001", kRefused}, ClockCase{u"1:005", kRefused},
        ClockCase{u"1:00:005", kRefused},
        // A later field of 60 or more.
        ClockCase{u"1:60", kRefused}, ClockCase{u"1:2:60", kRefused},
        ClockCase{u"1:60:00", kRefused},
        // Empty fields and too many of them.
        ClockCase{u"", kRefused}, ClockCase{u":", kRefused}, ClockCase{u"1:", kRefused},
        ClockCase{u":1", kRefused}, ClockCase{u"1::2", kRefused}, ClockCase{u"1:2:3:4", kRefused},
        // Anything but ASCII digits, even where atol would read a number.
        ClockCase{u"-1", kRefused}, ClockCase{u"+1", kRefused}, ClockCase{u" 1", kRefused},
        ClockCase{u"1 ", kRefused}, ClockCase{u"1e3", kRefused}, ClockCase{u"1.5e3", kRefused},
        ClockCase{u"0x10", kRefused}, ClockCase{u"1:5a", kRefused},
        ClockCase{u"\u0661", kRefused},  // ARABIC-INDIC DIGIT ONE
        ClockCase{u"\uff11", kRefused},  // FULLWIDTH DIGIT ONE
        // Totals that do not fit, however they are written.
        ClockCase{u"2147483648", kRefused}, ClockCase{u"596523:14:08", kRefused},
        ClockCase{u"35791395:00", kRefused}, ClockCase{u"99999999999999999999999999", kRefused},
        ClockCase{u"4294967296", kRefused}));  // would wrap to 0 in 32 bits

}  // namespace

namespace {

// A decimal that no double holds exactly becomes the double just above it,
// never the one just below: a frame that starts at that very instant is then
// at or before the time, as the time asks.
TEST(ParseClockTimeRoundingTest, NeverFallsBelowTheDecimalWritten) {
  // The nearest doubles to these lie below them.
  EXPECT_LT(3.96, 3.96L);
  EXPECT_EQ(ParseClockTime(u"3.96"), std::nextafter(3.96, 4.0));
  EXPECT_EQ(ParseClockTime(u"00:00:03.960"), std::nextafter(3.96, 4.0));
  // The nearest lies above: it is the one.
  EXPECT_GT(1.04, 1.04L);
  EXPECT_EQ(ParseClockTime(u"1.04"), 1.04);
}

}  // namespace
