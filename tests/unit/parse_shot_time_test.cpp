/*
 * Runs a table of texts through ParseShotTime and checks either the kind and value it reads or
 * that it refuses with a reason. A text that ends in a percent sign is expected as a share from 0
 * to 100, and the accepted ones without it as seconds or a clock time. ResolveShotTime is checked
 * apart, on values built by hand: it turns either kind into seconds, given a length.
 */
#include "app/parse_shot_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct TimeCase {
  std::u16string text;
  std::optional<ShotTime::Kind> kind;  // nullopt: refused
  double value;
};

void PrintTo(const TimeCase& c, std::ostream* out) {
  *out << '"' << std::string(c.text.begin(), c.text.end()) << '"';
}

class ParseShotTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(ParseShotTimeTest, ReadsSecondsAndShares) {
  const ParsedShotTime parsed = ParseShotTime(GetParam().text.c_str());
  if (!GetParam().kind) {
    EXPECT_FALSE(parsed.time.has_value());
    // A refusal must also say why. The assertion stops the test at a null pointer, from which the
    // string below could not be built.
    ASSERT_NE(parsed.problem, nullptr);
    EXPECT_NE(std::string(parsed.problem), "");
    return;
  }
  ASSERT_TRUE(parsed.time.has_value()) << parsed.problem;
  EXPECT_EQ(parsed.time->kind, *GetParam().kind);
  EXPECT_DOUBLE_EQ(parsed.time->value, GetParam().value);
}

constexpr auto kSeconds = ShotTime::Kind::kSeconds;
constexpr auto kPercent = ShotTime::Kind::kPercent;

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseShotTimeTest,
    testing::Values(TimeCase{u"90", kSeconds, 90}, TimeCase{u"1:30", kSeconds, 90},
                    TimeCase{u"01:00:00", kSeconds, 3600}, TimeCase{u"10%", kPercent, 10},
                    TimeCase{u"0%", kPercent, 0}, TimeCase{u"100%", kPercent, 100},
                    TimeCase{u"12.5%", kPercent, 12.5}, TimeCase{u"007.25%", kPercent, 7.25},
                    TimeCase{u"%", std::nullopt, 0}, TimeCase{u"10 %", std::nullopt, 0},
                    TimeCase{u"+10%", std::nullopt, 0}, TimeCase{u"-10%", std::nullopt, 0},
                    TimeCase{u"1e2%", std::nullopt, 0}, TimeCase{u"10.%", std::nullopt, 0},
                    TimeCase{u"1.2.3%", std::nullopt, 0}, TimeCase{u"100.01%", std::nullopt, 0},
                    TimeCase{u"10%%", std::nullopt, 0}, TimeCase{u"1:30%", std::nullopt, 0},
                    TimeCase{u"\uff11\uff10%", std::nullopt, 0}, TimeCase{u"1.5", std::nullopt, 0},
                    TimeCase{u"", std::nullopt, 0}));

TEST(ResolveShotTimeTest, SharesNeedALength) {
  EXPECT_EQ(ResolveShotTime({kSeconds, 7}, 0), 7.0);
  // A share is taken of the length: 25 percent of 8 is 2.0. With a length of 0 there is nothing to
  // take it of, so the last case gives nullopt, while plain seconds need no length.
  EXPECT_EQ(ResolveShotTime({kPercent, 25}, 8), 2.0);
  EXPECT_EQ(ResolveShotTime({kPercent, 100}, 8), 8.0);
  EXPECT_EQ(ResolveShotTime({kPercent, 25}, 0), std::nullopt);
}

}  // namespace
