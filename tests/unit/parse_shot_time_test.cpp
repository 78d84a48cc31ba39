/*
 * Pins down how text becomes a time, in seconds or as a percentage, and what the parser says when
 * it refuses. One table pairs texts with the kind and value expected or with a refusal, and a
 * second pairs refused texts with their exact message. The last test covers the following step,
 * where ResolveShotTime turns a parsed time into plain seconds with the help of a length.
 */
#include "app/parse_shot_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct TimeCase {
  std::u16string text;
  std::optional<ShotTime::Kind> kind;  // nullopt: refused
  // Seconds for kSeconds and a figure from 0 to 100 for kPercent, so 12.5% is 12.5 and not 0.125.
  // A refused row's value is not looked at.
  double value;
};

// GoogleTest finds this by argument type and prints the row with it. Each UTF-16 unit is cut down
// to a char, so ASCII reads as written, while U+FF11 comes out as the byte 0x11.
void PrintTo(const TimeCase& c, std::ostream* out) {
  *out << '"' << std::string(c.text.begin(), c.text.end()) << '"';
}

class ParseShotTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(ParseShotTimeTest, ReadsSecondsAndShares) {
  const ParsedShotTime parsed = ParseShotTime(GetParam().text.c_str());
  if (!GetParam().kind) {
    EXPECT_FALSE(parsed.time.has_value());
    // Has to stop the test here, as the next line would otherwise build a std::string from a null
    // pointer.
    ASSERT_NE(parsed.problem, nullptr);
    EXPECT_NE(std::string(parsed.problem), "");
    return;
  }
  ASSERT_TRUE(parsed.time.has_value()) << parsed.problem;
  EXPECT_EQ(parsed.time->kind, *GetParam().kind);
  // Allows a difference of a few units in the last place, since scaling a unit, as from 0.5ms to
  // 0.0005, may round.
  EXPECT_DOUBLE_EQ(parsed.time->value, GetParam().value);
}

constexpr auto kSeconds = ShotTime::Kind::kSeconds;
constexpr auto kPercent = ShotTime::Kind::kPercent;

constexpr std::optional<ShotTime::Kind> kRefused = std::nullopt;

// Clock fields add up by sixties: 01:02.5 is 1 * 60 + 2.5 = 62.5. The limit applies after scaling:
// 2147483647000ms is exactly 2147483647 seconds and passes, one millisecond more is refused.
// Without a name generator the tests are numbered by position, so a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseShotTimeTest,
    testing::Values(
        // Today's forms.
        TimeCase{u"90", kSeconds, 90}, TimeCase{u"1:30", kSeconds, 90},
        TimeCase{u"01:00:00", kSeconds, 3600}, TimeCase{u"10%", kPercent, 10},
        TimeCase{u"0%", kPercent, 0}, TimeCase{u"100%", kPercent, 100},
        TimeCase{u"12.5%", kPercent, 12.5}, TimeCase{u"007.25%", kPercent, 7.25},
        // Fractions, and ffmpeg's units.
        TimeCase{u"1.5", kSeconds, 1.5}, TimeCase{u"01:02.5", kSeconds, 62.5},
        TimeCase{u"00:01:02.500", kSeconds, 62.5}, TimeCase{u"90s", kSeconds, 90},
        TimeCase{u"1.5s", kSeconds, 1.5}, TimeCase{u"1500ms", kSeconds, 1.5},
        TimeCase{u"2500000us", kSeconds, 2.5}, TimeCase{u"0.5ms", kSeconds, 0.0005},
        TimeCase{u"2147483647000ms", kSeconds, 2147483647},
        // Shares that are not.
        TimeCase{u"%", kRefused, 0}, TimeCase{u"10 %", kRefused, 0}, TimeCase{u"+10%", kRefused, 0},
        TimeCase{u"-10%", kRefused, 0}, TimeCase{u"1e2%", kRefused, 0},
        TimeCase{u"10.%", kRefused, 0}, TimeCase{u"1.2.3%", kRefused, 0},
        TimeCase{u"100.01%", kRefused, 0}, TimeCase{u"10%%", kRefused, 0},
        TimeCase{u"1:30%", kRefused, 0}, TimeCase{u"\uff11\uff10%", kRefused, 0},
        // Units without a number, on a clock time, signed, spaced or too large.
        TimeCase{u"s", kRefused, 0}, TimeCase{u"ms", kRefused, 0}, TimeCase{u"1:30s", kRefused, 0},
        TimeCase{u"-1s", kRefused, 0}, TimeCase{u"1 s", kRefused, 0},
        TimeCase{u"1.5.5s", kRefused, 0}, TimeCase{u"1e3s", kRefused, 0},
        TimeCase{u"1m", kRefused, 0}, TimeCase{u"1h", kRefused, 0},
        TimeCase{u"2147483648s", kRefused, 0}, TimeCase{u"2147483647001ms", kRefused, 0},
        TimeCase{u"99999999999999999us", kRefused, 0},
        // Neither: empty, a comma, or longer than any time.
        TimeCase{u"", kRefused, 0}, TimeCase{u"1,5", kRefused, 0},
        TimeCase{u"000000000000000000000000000000001", kRefused, 0}));

struct ProblemCase {
  std::u16string text;
  const char* problem;
};

void PrintTo(const ProblemCase& c, std::ostream* out) {
  *out << '"' << std::string(c.text.begin(), c.text.end()) << '"';
}

class ShotTimeProblemTest : public testing::TestWithParam<ProblemCase> {};

// Each refusal names what is wrong, not just that something is.
TEST_P(ShotTimeProblemTest, SaysWhatIsWrong) {
  const ParsedShotTime parsed = ParseShotTime(GetParam().text.c_str());
  ASSERT_FALSE(parsed.time.has_value());
  EXPECT_STREQ(parsed.problem, GetParam().problem);
}

// Texts with more than one possible complaint also fix which one is given: 1:30s is told about
// units, 1h gets the general message. Several rows sit just past a limit, such as ten digits after
// the point where nine are allowed, or 2147483647.5, whose whole part alone would fit.
INSTANTIATE_TEST_SUITE_P(
    Problems, ShotTimeProblemTest,
    testing::Values(
        ProblemCase{u"1,5", "a fraction is written with '.', as in 1.5"},
        ProblemCase{u"1.5:30", "a fraction comes once, after the last field: 1.5, 01:02.5"},
        ProblemCase{u"1.5.5", "a fraction comes once, after the last field: 1.5, 01:02.5"},
        ProblemCase{u"1.", "a fraction is '.' between digits: 1.5, 01:02.5"},
        ProblemCase{u".5", "a fraction is '.' between digits: 1.5, 01:02.5"},
        ProblemCase{u"1:.5", "a fraction is '.' between digits: 1.5, 01:02.5"},
        ProblemCase{u"1.1234567891", "at most 9 digits after the point"},
        ProblemCase{u"1:005", "minutes and seconds after the first field go from 00 to 59"},
        ProblemCase{u"1:60.5", "minutes and seconds after the first field go from 00 to 59"},
        ProblemCase{u"00000000001", "too many digits: at most 10 before the first colon"},
        ProblemCase{u"2147483647.5", "too large: at most 2147483647 seconds"},
        ProblemCase{u"2147483648s", "too large: at most 2147483647 seconds"},
        ProblemCase{u"1:30s",
                    "seconds with a unit are digits, with a fraction if need be, then s, ms or "
                    "us: 90s, 1500ms"},
        ProblemCase{u"1h",
                    "not a time: give seconds (90, 1.5), [[HH:]MM:]SS[.fraction] or a "
                    "percentage such as 10%"},
        ProblemCase{u"000000000000000000000000000000001",
                    "too long for a time: give seconds (90, 1.5), [[HH:]MM:]SS[.fraction] or a "
                    "percentage such as 10%"}));

// Seconds pass through unchanged even when the length is 0, while a share is taken of the length:
// 25% of 8 is 2. A share of length 0 has no answer and gives nullopt, not 0.
TEST(ResolveShotTimeTest, SharesNeedALength) {
  EXPECT_EQ(ResolveShotTime({kSeconds, 7}, 0), 7.0);
  EXPECT_EQ(ResolveShotTime({kPercent, 25}, 8), 2.0);
  EXPECT_EQ(ResolveShotTime({kPercent, 100}, 8), 8.0);
  EXPECT_EQ(ResolveShotTime({kPercent, 25}, 0), std::nullopt);
}

}  // namespace
