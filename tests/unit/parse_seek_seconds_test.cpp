#include "app/parse_seek_seconds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SeekCase {
  std::u16string text;
  LONG seconds;
};

// Names the case by its text, printable characters kept and the rest spelt
// as code units, so that test names stay the same from build to build.
std::string NameOf(const std::u16string& text) {
  std::string name;
  for (char16_t unit : text) {
    if ((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z')) {
      name.push_back(static_cast<char>(unit));
    } else {
      name += "_" + std::to_string(static_cast<unsigned>(unit)) + "_";
    }
  }
  return name.empty() ? "empty" : name;
}

void PrintTo(const SeekCase& c, std::ostream* out) {
  *out << NameOf(c.text);
}

class ParseSeekSecondsTest : public testing::TestWithParam<SeekCase> {};

TEST_P(ParseSeekSecondsTest, ReadsWholeSecondsAsTheRuntimeDoes) {
  EXPECT_EQ(ParseSeekSeconds(GetParam().text.c_str()), GetParam().seconds)
      << "text of " << GetParam().text.size() << " units";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSeekSecondsTest,
    testing::Values(SeekCase{u"5", 5}, SeekCase{u"2.9", 2}, SeekCase{u"  7", 7},
                    SeekCase{u"\t\n\v\f\r7", 7}, SeekCase{u"+5", 5}, SeekCase{u"12abc", 12},
                    SeekCase{u"abc", 0}, SeekCase{u"", 0}, SeekCase{u"0x10", 0},
                    SeekCase{u"1e3", 1}, SeekCase{u"-3", -3}, SeekCase{u"--5", 0},
                    SeekCase{u"+-5", 0}, SeekCase{u"- 5", 0}, SeekCase{u"\u00a05", 0},
                    SeekCase{u"\u0665", 0},  // a digit of another script is no digit
                    SeekCase{u"2147483647", 2147483647},
                    SeekCase{u"2147483648", -2147483647 - 1},  // 2^31 wraps to the smallest
                    SeekCase{u"4294967296", 0},                // 2^32
                    SeekCase{u"4294967301", 5},                // 2^32 + 5
                    SeekCase{u"-4294967297", -1},
                    SeekCase{u"0000000000000000007", 7},   // 19 bytes: fits
                    SeekCase{u"00000000000000000007", 0},  // 20 bytes: does not fit
                    SeekCase{u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 0}),
    [](const testing::TestParamInfo<SeekCase>& info) {
      return std::to_string(info.index) + "_" + NameOf(info.param.text);
    });

}  // namespace
