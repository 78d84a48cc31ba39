// The built tool on H.264 streams open-GOP from their first frame: the first
// picture is intra but no IDR picture, and no recovery point message or
// keyframe table says it may be started from. It refers to nothing before
// it, so players show it at 0 s and every frame after it; FFmpeg's decoder
// on its own withholds them until a later recovery point. And the same
// caution kept where it is due: open-GOP streams seeked mid-way, whose
// pictures shown just before a keyframe refer to the GOP before it, and
// streams cut in the middle of a GOP, whose first pictures refer to what
// was cut away. The numbered pictures read back show that a picture is
// whole as well as which it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_structures.h"
#include "fixtures/numbered_video.h"
#include "h264_intra_start.h"
#include "tool_frame.h"

namespace frame_tests {
namespace {

// Makes the file a case runs on from the numbered video ffmpeg made.
using Finish = std::function<std::filesystem::path(const std::filesystem::path& made)>;

struct StartCase {
  std::string name;
  test_fixtures::NumberedVideo recipe;
  Finish finish;
  int seconds;
  int expected_frame;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

test_fixtures::NumberedVideo X264(const std::string& stem, const std::string& extension,
                                  const std::string& rate, const std::string& params,
                                  std::vector<std::string> muxer = {}) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.frames = 100;
  recipe.rate = rate;
  // Main profile: CABAC and no fields, which the rewrite of the first
  // picture needs.
  recipe.output_options = {"-c:v", "libx264",  "-preset", "veryfast",     "-profile:v",
                           "main", "-pix_fmt", "yuv420p", "-x264-params", params};
  recipe.output_options.insert(recipe.output_options.end(), muxer.begin(), muxer.end());
  return recipe;
}

const std::vector<std::string> kFragmented = {"-movflags", "frag_keyframe+empty_moov"};

// A fragmented MP4 with no sync sample, beginning on an intra picture that
// is no IDR picture. With B-frames and three references, FFmpeg's parser
// calls none of the first GOP's packets a keyframe: the first it does is
// the recovery point at frame 40.
test_fixtures::NumberedVideo UnflaggedStart() {
  return X264("open-start-bframes", "mp4", "25",
              "keyint=40:min-keyint=40:scenecut=0:bframes=3:ref=3:open-gop=1", kFragmented);
}

// The same without B-frames and with one reference: FFmpeg's parser then
// guesses the first packet is a keyframe, but its decoder still withholds
// the first picture, not being an IDR picture.
test_fixtures::NumberedVideo ParserFlaggedStart() {
  return X264("open-start-one-ref", "mp4", "25",
              "keyint=40:min-keyint=40:scenecut=0:bframes=0:ref=1", kFragmented);
}

// A raw byte stream of the first kind, timed by its frames' count.
test_fixtures::NumberedVideo ByteStreamStart() {
  return X264("open-start-raw", "h264", "25",
              "keyint=40:min-keyint=40:scenecut=0:bframes=3:ref=3:open-gop=1");
}

// Open GOPs of 27 frames at 26 frames a second: each keyframe after the
// first (frames 27, 54, 81) is a recovery point shown after two B-frames
// decoded after it that refer to the GOP before; whole seconds fall on
// those B-frames (26, 52). A moving picture faintly behind the numbers
// makes those B-frames refer to the frames before the keyframe, so that
// decoded without them they come out visibly broken.
test_fixtures::NumberedVideo OpenGops() {
  test_fixtures::NumberedVideo recipe =
      X264("open-gops", "mp4", "26",
           "keyint=27:min-keyint=27:scenecut=0:bframes=3:b-adapt=0:open-gop=1");
  recipe.extra_inputs = {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=26"};
  const std::vector<std::string> behind = {
      "-filter_complex",
      "[1:v]format=gray[moving];[0:v][moving]blend=all_expr='A*0.75+B*0.25',format=yuv420p",
      "-frames:v", "100"};
  recipe.output_options.insert(recipe.output_options.begin(), behind.begin(), behind.end());
  return recipe;
}

// Closed GOPs of 40 frames, P-frames only, for cutting.
test_fixtures::NumberedVideo ClosedGops() {
  return X264("closed-gops", "mp4", "25", "keyint=40:min-keyint=40:scenecut=0:bframes=0:ref=3");
}

test_fixtures::NumberedVideo Mpeg4ClosedGops() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "mpeg4-closed-gops";
  recipe.extension = "mp4";
  recipe.output_options = {"-c:v", "mpeg4", "-g", "40", "-bf", "0", "-q:v", "4"};
  return recipe;
}

Finish OpenStart(const std::string& stem) {
  return [stem](const std::filesystem::path& made) {
    return test_fixtures::MakePatchedCopy(
        made, stem, "non-IDR intra start, no sync samples",
        [](std::vector<char>& mp4) { return StartOnNonIdrIntra(mp4) && ForgetSyncSamples(mp4); });
  };
}

Finish ByteStreamOpenStart() {
  return [](const std::filesystem::path& made) {
    return test_fixtures::MakePatchedCopy(made, "open-start-raw-patched", "non-IDR intra start",
                                          StartByteStreamOnNonIdrIntra);
  };
}

// Copied from half a second on, the frames before the first keyframe kept:
// the stream begins on predicted pictures whose references were cut away.
Finish CutMidGop(const std::string& stem) {
  return [stem](const std::filesystem::path& made) {
    return test_fixtures::MakeCachedFile(
        stem, "mp4", {"-i", made.string(), "-ss", "0.5", "-c", "copy", "-copyinkf"});
  };
}

Finish AsMade() {
  return [](const std::filesystem::path& made) { return made; };
}

std::vector<StartCase> Cases() {
  return {
      // Frame 40 before, the first packet FFmpeg's parser calls a keyframe.
      {"UnflaggedIntraStart_AtStart", UnflaggedStart(), OpenStart("open-start-bframes-patched"), 0,
       0},
      {"UnflaggedIntraStart_InFirstGop", UnflaggedStart(), OpenStart("open-start-bframes-patched"),
       1, 25},
      {"UnflaggedIntraStart_PastRecoveryPoints", UnflaggedStart(),
       OpenStart("open-start-bframes-patched"), 3, 75},
      // Frame 1 before: the decoder withheld frame 0 alone.
      {"ParserFlaggedIntraStart_AtStart", ParserFlaggedStart(),
       OpenStart("open-start-one-ref-patched"), 0, 0},
      // Frames 40 and 65 before: decoding skipped to the recovery point,
      // and counted frames from there.
      {"ByteStreamIntraStart_AtStart", ByteStreamStart(), ByteStreamOpenStart(), 0, 0},
      {"ByteStreamIntraStart_InFirstGop", ByteStreamStart(), ByteStreamOpenStart(), 1, 25},
      // Seeked to the recovery point after the target, the decoder withholds
      // the B-frames before it; the tool goes back a GOP for them.
      {"OpenGopSeekedMidWay_FirstLeadingPicture", OpenGops(), AsMade(), 1, 26},
      {"OpenGopSeekedMidWay_SecondLeadingPicture", OpenGops(), AsMade(), 2, 52},
      // No picture before the first keyframe is whole: it is shown from 0 s.
      {"H264CutMidGop_AtStart", ClosedGops(), CutMidGop("closed-gops-cut"), 0, 40},
      {"Mpeg4CutMidGop_AtStart", Mpeg4ClosedGops(), CutMidGop("mpeg4-closed-gops-cut"), 0, 40},
  };
}

class OpenGopStart : public testing::TestWithParam<StartCase> {};

TEST_P(OpenGopStart, GivesTheWholeFrameAPlayerShows) {
  const StartCase& c = GetParam();
  const std::filesystem::path made = test_fixtures::MakeNumberedVideo(c.recipe);
  ASSERT_FALSE(made.empty());
  const std::filesystem::path video = c.finish(made);
  ASSERT_FALSE(video.empty()) << "the file could not be rewritten";
  EXPECT_EQ(FrameTheToolShows(video, c.seconds), std::optional<int>(c.expected_frame));
}

INSTANTIATE_TEST_SUITE_P(Streams, OpenGopStart, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<StartCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace frame_tests
