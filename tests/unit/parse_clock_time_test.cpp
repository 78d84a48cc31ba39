#include "app/parse_clock_time.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct ClockCase {
  std::u16string text;
  std::optional<LONG> seconds;  // nullopt: refused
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

TEST_P(ParseClockTimeTest, AcceptsOnlyWholeSecondsAndClockTimes) {
  EXPECT_EQ(ParseClockTime(GetParam().text.c_str()), GetParam().seconds)
      << "text of " << GetParam().text.size() << " units";
}

constexpr std::optional<LONG> kRefused = std::nullopt;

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
        // A later field of 60 or more.
        ClockCase{u"1:60", kRefused}, ClockCase{u"1:2:60", kRefused},
        ClockCase{u"1:60:00", kRefused},
        // Empty fields and too many of them.
        ClockCase{u"", kRefused}, ClockCase{u":", kRefused}, ClockCase{u"1:", kRefused},
        ClockCase{u":1", kRefused}, ClockCase{u"1::2", kRefused}, ClockCase{u"1:2:3:4", kRefused},
        // Anything but ASCII digits, even where atol would read a number.
        ClockCase{u"-1", kRefused}, ClockCase{u"+1", kRefused}, ClockCase{u" 1", kRefused},
        ClockCase{u"1 ", kRefused}, ClockCase{u"1.5", kRefused}, ClockCase{u"1e3", kRefused},
        ClockCase{u"0x10", kRefused}, ClockCase{u"1:5a", kRefused},
        ClockCase{u"\u0661", kRefused},  // ARABIC-INDIC DIGIT ONE
        ClockCase{u"\uff11", kRefused},  // FULLWIDTH DIGIT ONE
        // Totals that do not fit, however they are written.
        ClockCase{u"2147483648", kRefused}, ClockCase{u"596523:14:08", kRefused},
        ClockCase{u"35791395:00", kRefused}, ClockCase{u"99999999999999999999999999", kRefused},
        ClockCase{u"4294967296", kRefused}));  // would wrap to 0 in 32 bits

}  // namespace
