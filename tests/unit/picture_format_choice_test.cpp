/*
 * Checks how the format of a picture is settled from the output name and an optional explicit
 * request. Each row gives both inputs and the format expected, and a single test body also checks
 * that a problem is reported exactly when no format comes back. The rows cover names that decide
 * alone, requests that fill a gap or contradict the name, and standard output.
 */
#include "app/picture_format_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct FormatCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string output;
  std::optional<PictureFormat> asked;
  std::optional<PictureFormat> format;  // nullopt: refused
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

class ChoosePictureFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ChoosePictureFormatTest, FollowsTheNameOrWhatIsAsked) {
  const ChosenFormat chosen = ChoosePictureFormat(GetParam().output, GetParam().asked);
  EXPECT_EQ(chosen.format, GetParam().format);
  // Format and problem exclude each other: a result has one or the other. The message may stream a
  // null pointer here, which GoogleTest prints as "(null)".
  EXPECT_EQ(chosen.problem == nullptr, GetParam().format.has_value()) << chosen.problem;
}

constexpr auto kJpeg = PictureFormat::kJpeg;
constexpr auto kPng = PictureFormat::kPng;
// Means "nothing asked" in a row's third column and "refused" in its fourth.
constexpr std::optional<PictureFormat> kNone = std::nullopt;

// Only a bare "-" is standard output; "./-" is a file name without an extension and is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, ChoosePictureFormatTest,
    testing::Values(FormatCase{"Jpg", "poster.jpg", kNone, kJpeg},
                    FormatCase{"Jpeg", "poster.jpeg", kNone, kJpeg},
                    FormatCase{"Png", "poster.png", kNone, kPng},
                    FormatCase{"UpperCase", "POSTER.PNG", kNone, kPng},
                    FormatCase{"MixedCase", "poster.JpEg", kNone, kJpeg},
                    FormatCase{"InAFolder", "shots.png/poster.jpg", kNone, kJpeg},
                    FormatCase{"LastExtensionCounts", "poster.png.jpg", kNone, kJpeg},
                    // Not picture names: another extension, none, a folder's point only,
                    // or a hidden file's leading point.
                    FormatCase{"Gif", "poster.gif", kNone, kNone},
                    FormatCase{"TheVideosExtension", "movie.mp4", kNone, kNone},
                    FormatCase{"NoExtension", "poster", kNone, kNone},
                    FormatCase{"PointInTheFolder", "shots.jpg/poster", kNone, kNone},
                    FormatCase{"HiddenFile", "shots/.png", kNone, kNone},
                    FormatCase{"EndsInAPoint", "poster.", kNone, kNone},
                    // --format for a name that does not say, or that says the same.
                    FormatCase{"AskedForAnUnnamedFormat", "poster", kPng, kPng},
                    FormatCase{"AskedOverAnotherExtension", "poster.img", kJpeg, kJpeg},
                    FormatCase{"AskedTheSame", "poster.png", kPng, kPng},
                    // --format that contradicts the name.
                    FormatCase{"PngNamedAskedJpeg", "poster.png", kJpeg, kNone},
                    FormatCase{"JpegNamedAskedPng", "poster.jpg", kPng, kNone},
                    // Standard output: JPEG unless asked.
                    FormatCase{"StandardOutput", "-", kNone, kJpeg},
                    FormatCase{"StandardOutputAsPng", "-", kPng, kPng},
                    FormatCase{"AFileNamedLikeAnOption", "./-", kNone, kNone}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
