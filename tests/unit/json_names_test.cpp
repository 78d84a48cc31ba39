// Names in the JSON answer: every one maps back to its file, the readable
// form beside the exact bytes when the bytes are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/base64.h"
#include "app/shot_json.h"
#include "app/valid_utf8.h"

namespace {

// The name doubles as the suffix of the generated test's name, so it must be unique within the
// list and hold only characters GoogleTest accepts there. The bytes are built from a plain
// literal, which ends at the first NUL.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup; printing the name keeps malformed bytes out
// of the test log.
void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.name;
}

class ValidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, TellsWellFormedFromNot) {
  EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
}

// The refused cases include sequences whose bits would decode but which UTF-8 forbids: C0 AF would
// give 0x2F, a slash that must be written as one byte, and ED A0 80 would give the surrogate
// U+D800.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ValidUtf8Test,
    testing::Values(
        Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "movie 1.mp4", true},
        Utf8Case{"TwoBytes", "caf\xc3\xa9", true}, Utf8Case{"ThreeBytes", "\xe2\x82\xac", true},
        Utf8Case{"FourBytes", "\xf0\x9f\x8e\xac", true},
        Utf8Case{"LargestCodePoint", "\xf4\x8f\xbf\xbf", true},
        Utf8Case{"ControlCharacters", "a\nb\tc", true}, Utf8Case{"Latin1", "caf\xe9", false},
        Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"CutShort", "\xe2\x82", false},
        Utf8Case{"CutShortBeforeAscii", "\xe2\x82z", false},
        Utf8Case{"OverlongSlash", "\xc0\xaf", false},
        Utf8Case{"OverlongThreeBytes", "\xe0\x80\xaf", false},
        Utf8Case{"Surrogate", "\xed\xa0\x80", false},
        Utf8Case{"PastU10FFFF", "\xf4\x90\x80\x80", false},
        Utf8Case{"FiveByteLead", "\xf8\x88\x80\x80\x80", false}, Utf8Case{"ByteFF", "\xff", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Base64Test, EncodesAsTheStandardAlphabetWithPadding) {
  // RFC 4648's vectors, and bytes that use the last two characters.
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  // The explicit length keeps the trailing NUL in the input. FB FF BF splits into the sextets 62,
  // 63, 62, 63, hence "+/+/"; the lone 00 gives "AA" and two pads.
  EXPECT_EQ(Base64(std::string("\xfb\xff\xbf\x00", 4)), "+/+/AA==");
}

// Time and outcome are fixed so that only the two names differ between tests.
ShotRecord RecordOf(const std::string& video, const std::string& output) {
  ShotRecord record;
  record.video = video;
  record.output = output;
  record.time_asked = "1";
  record.outcome = ShotOutcome::kNoSuchFile;
  return record;
}

TEST(ShotJsonNamesTest, AUtf8NameIsItselfAlone) {
  // The name holds a raw newline, which JSON forbids inside a string, so parsing succeeds only if
  // the writer escaped it.
  const nlohmann::json answer =
      nlohmann::json::parse(ShotJsonLine(RecordOf("films/caf\xc3\xa9\n1.mp4", "-")));
  EXPECT_EQ(answer["video"], "films/caf\xc3\xa9\n1.mp4");
  EXPECT_EQ(answer["output"], "-");
  EXPECT_FALSE(answer.contains("video_bytes"));
  EXPECT_FALSE(answer.contains("output_bytes"));
}

TEST(ShotJsonNamesTest, ANameThatIsNotUtf8CarriesItsBytes) {
  const std::string video = "caf\xe9 \xff.mp4";
  const std::string output = "thumbs/caf\xe9.jpg";
  // The raw line is kept because nlohmann::json sorts an object's keys by default, so the parsed
  // answer cannot show the order written.
  const std::string line = ShotJsonLine(RecordOf(video, output));

  const nlohmann::json answer = nlohmann::json::parse(line);
  // Readable, with U+FFFD for each byte that is not UTF-8.
  EXPECT_EQ(answer["video"], "caf\xef\xbf\xbd \xef\xbf\xbd.mp4");
  EXPECT_EQ(answer["video_bytes"], Base64(video));
  EXPECT_EQ(answer["output_bytes"], Base64(output));
  // Each right after its readable form.
  EXPECT_LT(line.find("\"video\""), line.find("\"video_bytes\""));
  // The closing quote in each pattern keeps "video" from matching "video_bytes".
  EXPECT_LT(line.find("\"video_bytes\""), line.find("\"output\""));
  EXPECT_LT(line.find("\"output_bytes\""), line.find("\"time_asked\""));
}

}  // namespace
