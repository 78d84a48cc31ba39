// Which frame the engine takes: the one a player shows at the moment, for
// every container and codec of the table and for the timing cases that trip
// up seeking (reordering, open GOPs, late starts, edit lists, variable rates).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "engine_support.h"
#include "file_structures.h"
#include "video_recipes.h"

namespace frame_tests {
namespace {

using test_fixtures::MakeNumberedVideo;
using test_fixtures::NumberedVideo;

// Times on the table's files (keyframes at 0, 1.6 and 3.2 s; 100 frames; the
// last one ends at 4 s). Times on a frame boundary are exact in binary or
// just above it, so the frame starting there counts.
constexpr double kTableMoments[] = {
    0.0,   // the first frame
    0.5,   // inside the first GOP
    1.0,   // mid-GOP, on a frame boundary
    1.57,  // just before a keyframe: its GOP's last frame
    1.6,   // the keyframe itself, on the boundary
    2.5,   // mid-GOP
    3.99,  // inside the last frame
    4.0,   // where the last frame ends
    4.02,  // past the end the file declares; the AVI's last frame, timed late, is still shown
    60.0,  // far past the end
};

// The frame on screen at t on a constant-rate file: floor(t × rate).
int FrameAt(double seconds, double rate) {
  return static_cast<int>(std::floor(seconds * rate));
}

void ExpectShows(const std::filesystem::path& file, double seconds, int expected) {
  ASSERT_FALSE(file.empty()) << "fixture could not be made";
  const Extraction extraction = ExtractAt(file, seconds);
  ASSERT_EQ(extraction.describe_status, S_OK);
  if (expected == kPastEnd) {
    EXPECT_EQ(extraction.status, S_FALSE) << "at " << seconds << " s";
    EXPECT_TRUE(extraction.bitmap.empty());
    return;
  }
  ASSERT_EQ(extraction.status, S_OK) << "at " << seconds << " s";
  EXPECT_EQ(extraction.bitmap.size(), platform::picture::BitmapStride(extraction.geometry.width) *
                                          extraction.geometry.height);
  EXPECT_EQ(NumberShown(extraction), std::optional<int>(expected)) << "at " << seconds << " s";
}

class ContainerTable : public testing::TestWithParam<std::tuple<ContainerCase, double>> {};

TEST_P(ContainerTable, ShowsTheFrameOnScreen) {
  const auto& [container, seconds] = GetParam();
  const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(container.decoder.c_str());
  if (codec == nullptr || !CanDecode(codec->id)) {
    GTEST_SKIP() << "no decoder for " << container.decoder;
  }
  const std::filesystem::path file = MakeTableVideo(container);
  if (file.empty() && container.decoder == "av1") {
    GTEST_SKIP() << "no AV1 encoder here";
  }
  ExpectShows(file, seconds, TableFrameAt(seconds, container.timing_lag_frames));
}

std::string CaseName(const testing::TestParamInfo<ContainerTable::ParamType>& info) {
  const ContainerCase& container = std::get<0>(info.param);
  const double seconds = std::get<1>(info.param);
  return container.name + "_at_" + std::to_string(std::lround(seconds * 1000)) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerTable,
                         testing::Combine(testing::ValuesIn(ContainerCases()),
                                          testing::ValuesIn(kTableMoments)),
                         CaseName);

TEST(FrameAccuracy, FractionalRateTimeInsideAFrame) {
  NumberedVideo recipe;
  recipe.stem = "h264-ntsc";
  recipe.extension = "mp4";
  recipe.rate = "30000/1001";
  recipe.frames = 90;
  recipe.output_options = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "30"};
  const std::filesystem::path file = MakeNumberedVideo(recipe);
  const double rate = 30000.0 / 1001.0;
  for (const double seconds : {1.0, 2.0, 2.5, 2.99}) {
    ExpectShows(file, seconds, FrameAt(seconds, rate));
  }
}

// Frames alternately 20 ms and 60 ms long: frame n starts at
// 80 ms × floor(n / 2) + 20 ms × (n mod 2).
int VariableRateFrameAt(double seconds, int frames) {
  const auto start = [](int n) { return (n / 2) * 0.08 + (n % 2) * 0.02; };
  int shown = 0;
  for (int n = 0; n < frames && start(n) <= seconds + 1e-9; ++n) {
    shown = n;
  }
  return shown;
}

class VariableRate : public testing::TestWithParam<const char*> {};

TEST_P(VariableRate, ShowsTheFrameOnScreen) {
  NumberedVideo recipe;
  recipe.stem = "h264-vfr";
  recipe.extension = GetParam();
  recipe.frames = 100;
  recipe.rate = "50";
  recipe.output_options = {"-vf",       "setpts='(floor(N/2)*0.08+mod(N,2)*0.02)/TB'",
                           "-fps_mode", "passthrough",
                           "-c:v",      "libx264",
                           "-preset",   "veryfast",
                           "-bf",       "3",
                           "-g",        "20"};
  if (std::string(GetParam()) == "mp4") {
    recipe.output_options.insert(recipe.output_options.end(), {"-video_track_timescale", "1000"});
  }
  const std::filesystem::path file = MakeNumberedVideo(recipe);
  // Inside short and long frames, and on boundaries that are exact in ms.
  for (const double seconds : {0.01, 0.03, 0.05, 1.0, 1.03, 1.25, 2.5, 3.9}) {
    SCOPED_TRACE(seconds);
    ExpectShows(file, seconds, VariableRateFrameAt(seconds, recipe.frames));
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, VariableRate, testing::Values("mp4", "mkv"));

// Frames every 40 ms, each claiming 40 ms, except frame 30, which starts
// 20 ms early: frame 29's claimed duration overlaps it.
class EarlyFrame : public testing::TestWithParam<const char*> {};

TEST_P(EarlyFrame, IsNotHiddenByThePreviousFramesDuration) {
  NumberedVideo recipe;
  recipe.stem = "h264-early-frame";
  recipe.extension = GetParam();
  recipe.frames = 60;
  recipe.output_options = {"-vf",
                           "settb=1/1000,setpts='(N*0.04-eq(N,30)*0.02)/TB'",
                           "-fps_mode",
                           "passthrough",
                           "-enc_time_base",
                           "1:1000",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-bf",
                           "3",
                           "-g",
                           "50"};
  const std::filesystem::path file = MakeNumberedVideo(recipe);
  ExpectShows(file, 1.17, 29);
  ExpectShows(file, 1.19, 30);
  ExpectShows(file, 1.23, 30);
  ExpectShows(file, 1.25, 31);
}

INSTANTIATE_TEST_SUITE_P(Containers, EarlyFrame, testing::Values("mkv", "mp4"));

// Keyframes every 24 frames, each with three leading B-frames: shown before
// it, decoded after it, and referring to the GOP before. MPEG-TS has no
// index, so seeks land on such a keyframe itself, whose leading frames the
// decoder must hold back as broken.
struct OpenGopCase {
  const char* name;
  const char* extension;
  std::vector<std::string> codec;
};

void PrintTo(const OpenGopCase& open_gop, std::ostream* out) {
  *out << open_gop.name;
}

class OpenGop : public testing::TestWithParam<OpenGopCase> {};

TEST_P(OpenGop, ShowsTheFrameOnScreen) {
  NumberedVideo recipe;
  recipe.stem = std::string("opengop-") + GetParam().name;
  recipe.extension = GetParam().extension;
  recipe.output_options = GetParam().codec;
  const std::filesystem::path file = MakeNumberedVideo(recipe);
  // Leading frames 21 to 23, the keyframe 24, and the same a GOP later;
  // 0.88 and 1.84 s are exactly where frames 22 and 46 start.
  for (const double seconds : {0.85, 0.88, 0.89, 0.93, 0.97, 1.84, 1.85, 1.9, 1.95, 2.0, 2.9}) {
    SCOPED_TRACE(seconds);
    ExpectShows(file, seconds, FrameAt(seconds, kTableRate));
  }
}

const std::vector<std::string> kOpenGopH264 = {
    "-c:v", "libx264",       "-preset", "veryfast",     "-bf",
    "3",    "-sc_threshold", "0",       "-x264-params", "keyint=24:min-keyint=24:open-gop=1"};
constexpr int kOpenGopKeyint = 24;
const std::vector<std::string> kOpenGopHevc = {
    "-c:v",         "libx265",
    "-preset",      "fast",
    "-x265-params", "keyint=24:min-keyint=24:scenecut=0:bframes=3:open-gop=1:log-level=error"};

INSTANTIATE_TEST_SUITE_P(Formats, OpenGop,
                         testing::Values(OpenGopCase{"H264_MP4", "mp4", kOpenGopH264},
                                         OpenGopCase{"H264_TS", "ts", kOpenGopH264},
                                         OpenGopCase{"HEVC_MKV", "mkv", kOpenGopHevc},
                                         OpenGopCase{"HEVC_TS", "ts", kOpenGopHevc}),
                         [](const testing::TestParamInfo<OpenGopCase>& info) {
                           return std::string(info.param.name);
                         });

// Audio from 0 s, video from 0.6 s: seconds count from the audio's start, and
// before the video starts its first frame is shown.
class LateVideo : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(LateVideo, CountsFromTheFileStart) {
  const auto& [extension, audio_codec] = GetParam();
  NumberedVideo recipe;
  recipe.stem = "h264-late-video";
  recipe.extension = extension;
  recipe.input_options = {"-itsoffset", "0.6"};
  recipe.extra_inputs = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5"};
  recipe.output_options = {"-map", "0:v",     "-map",    "1:a",      "-fps_mode", "passthrough",
                           "-c:v", "libx264", "-preset", "veryfast", "-bf",       "3",
                           "-g",   "25",      "-c:a",    audio_codec};
  const std::filesystem::path file = MakeNumberedVideo(recipe);
  ExpectShows(file, 0.0, 0);
  ExpectShows(file, 0.3, 0);
  ExpectShows(file, 1.0, 10);
  ExpectShows(file, 2.75, 53);
}

// AAC's priming samples are hidden by MP4's edit list; Matroska gets PCM,
// which has none, so that the audio starts at exactly 0.
INSTANTIATE_TEST_SUITE_P(Containers, LateVideo,
                         testing::Values(std::make_pair("mp4", "aac"),
                                         std::make_pair("mkv", "pcm_s16le")));

// A subtitle or data track that starts at 0 s, before the video: FFmpeg
// starts the file, and players their timeline, on it when it lies less than
// a second before the first audio or video, and ignore it when it lies
// further before.
enum class SideTrack { kSubtitles, kTimecodeData };

struct EarlySideTrackCase {
  const char* name;
  const char* extension;
  SideTrack side;
  const char* video_start;  // seconds, as -itsoffset takes them
  double seconds;
  int expected;
};

void PrintTo(const EarlySideTrackCase& c, std::ostream* out) {
  *out << c.name;
}

// One cue from 0 s to 5 s.
constexpr char kSubtitleFromZero[] = "data:,1\n00:00:00,000 --> 00:00:05,000\nA caption\n\n";

class EarlySideTrack : public testing::TestWithParam<EarlySideTrackCase> {};

TEST_P(EarlySideTrack, CountsFromTheStartFfmpegGivesTheFile) {
  const EarlySideTrackCase& c = GetParam();
  NumberedVideo recipe;
  recipe.stem = std::string("h264-side-track-") + c.name;
  recipe.extension = c.extension;
  recipe.input_options = {"-itsoffset", c.video_start};
  recipe.output_options = {"-map",    "0:v",      "-fps_mode", "passthrough", "-c:v", "libx264",
                           "-preset", "veryfast", "-bf",       "3",           "-g",   "25"};
  if (c.side == SideTrack::kSubtitles) {
    recipe.extra_inputs = {"-f", "srt", "-i", kSubtitleFromZero};
    recipe.output_options.insert(recipe.output_options.end(), {"-map", "1:s", "-c:s", "srt"});
  } else {
    recipe.output_options.insert(recipe.output_options.end(), {"-timecode", "00:00:00:00"});
  }
  ExpectShows(MakeNumberedVideo(recipe), c.seconds, c.expected);
}

// ffmpeg starts the video half a frame after the offset (at 0.52 s for
// 0.5). At 1.21 s, counted from a side track at 0 s, that is frame 17;
// counted from the video's own start it would be frame 30.
INSTANTIATE_TEST_SUITE_P(
    Containers, EarlySideTrack,
    testing::Values(EarlySideTrackCase{"SubtitlesHalfASecondBefore", "mkv", SideTrack::kSubtitles,
                                       "0.5", 1.21, 17},
                    EarlySideTrackCase{"SubtitlesWithTheVideo", "mkv", SideTrack::kSubtitles, "0",
                                       1.21, 30},
                    EarlySideTrackCase{"SubtitlesASecondAndAHalfBefore", "mkv",
                                       SideTrack::kSubtitles, "1.5", 1.21, 30},
                    EarlySideTrackCase{"DataHalfASecondBefore", "mov", SideTrack::kTimecodeData,
                                       "0.5", 1.21, 17},
                    EarlySideTrackCase{"DataASecondAndAHalfBefore", "mov", SideTrack::kTimecodeData,
                                       "1.5", 1.21, 30}),
    [](const testing::TestParamInfo<EarlySideTrackCase>& info) {
      return std::string(info.param.name);
    });

// Cut at 1.2 s without re-encoding: the file keeps the frames from the
// keyframe at 0 s and an edit list hides those before 1.2 s.
TEST(FrameAccuracy, EditListHidesTheCutFrames) {
  const ContainerCase& h264 = ContainerCases().front();
  const std::filesystem::path source = MakeNumberedVideo(h264.recipe);
  ASSERT_FALSE(source.empty());
  const std::filesystem::path file = test_fixtures::MakeCachedFile(
      "h264-cut-at-1.2s", "mp4", {"-ss", "1.2", "-i", source.string(), "-c", "copy"});
  for (const double seconds : {0.0, 0.5, 0.79, 0.8, 1.5}) {
    SCOPED_TRACE(seconds);
    ExpectShows(file, seconds, 30 + FrameAt(seconds, kTableRate));
  }
}

// Cut at 1.2 s without re-encoding and keeping the frames before the next
// keyframe (-copyinkf): the edit list starts the media on a frame that needs
// the lost keyframe at 0 s, and no sync sample lies at or before it. Frames
// 31 to 39 cannot be decoded; the first that can, the keyframe 40, is shown
// from the start (as before any first frame) until its own time, 0.36 s.
TEST(FrameAccuracy, EditListWithNoSyncSampleBeforeIt) {
  const std::filesystem::path source = MakeNumberedVideo(ContainerCases().front().recipe);
  ASSERT_FALSE(source.empty());
  const std::filesystem::path file = test_fixtures::MakeCachedFile(
      "h264-cut-between-keyframes", "mp4",
      {"-i", source.string(), "-ss", "1.2", "-c", "copy", "-copyinkf"});
  constexpr int kFirstFrame = 31;  // at the file's start
  constexpr int kFirstKeyframe = 40;
  for (const double seconds : {0.0, 0.2, 0.35, 0.37, 1.0, 2.5, 2.75}) {
    SCOPED_TRACE(seconds);
    ExpectShows(file, seconds,
                std::max(kFirstKeyframe, kFirstFrame + FrameAt(seconds, kTableRate)));
  }
  ExpectShows(file, 2.77, kPastEnd);
}

// The table's H.264 file with its composition offsets ('ctts') removed: the
// B-frames keep their decoding times alone, so the times the decoder hands
// back with its frames, which come out in display order, go back and forth,
// and the packets' times, copies of their decoding times, say nothing of
// which frame is on screen. A player shows the frames in the order they come,
// each for about a frame's time, by FFmpeg's best-effort timestamps: the
// number shown never goes back as time goes on, and stays within the
// decoder's reordering depth (3 frames) of floor(t × 25). (The edit list,
// which was to hide the decoding delay, hides frames 0 and 4 instead.) Past
// 4 s the frames the decoder gives up last follow on: every one is shown,
// the last included, and then none.
TEST(FrameAccuracy, ReorderedSamplesWithoutCompositionOffsets) {
  const std::filesystem::path source = MakeNumberedVideo(ContainerCases().front().recipe);
  const std::filesystem::path file = test_fixtures::MakePatchedCopy(
      source, "h264-no-ctts", "ctts box renamed free", DropCompositionOffsets);
  ASSERT_FALSE(file.empty());
  constexpr int kReorderDepth = 3;
  constexpr double kStepSeconds = 0.02;  // two looks at every frame
  const double end = kTableFrames / static_cast<double>(kTableRate);
  int previous = 0;
  for (int step = 0; step * kStepSeconds < end; ++step) {
    const double seconds = step * kStepSeconds;
    SCOPED_TRACE(seconds);
    const std::optional<int> shown = NumberShown(ExtractAt(file, seconds));
    ASSERT_TRUE(shown.has_value());
    EXPECT_GE(*shown, previous);
    EXPECT_LE(std::abs(*shown - FrameAt(seconds, kTableRate)), kReorderDepth);
    previous = *shown;
  }
  const double past_end = end + kReorderDepth / static_cast<double>(kTableRate);
  for (int step = 0; end + step * kStepSeconds <= past_end; ++step) {
    const double seconds = end + step * kStepSeconds;
    SCOPED_TRACE(seconds);
    const Extraction extraction = ExtractAt(file, seconds);
    if (extraction.status == S_FALSE) {
      break;
    }
    const std::optional<int> shown = NumberShown(extraction);
    ASSERT_TRUE(shown.has_value());
    EXPECT_GE(*shown, previous);
    previous = *shown;
  }
  EXPECT_EQ(previous, kTableFrames - 1) << "the last frame is never shown";
  ExpectShows(file, past_end, kPastEnd);
}

// HEVC in MPEG-TS cut (without re-encoding) so that it starts on a CRA
// picture whose leading pictures follow it in the file: shown before it,
// they refer to pictures that are not there, and a player drops them. The
// CRA is the first picture, and seconds count from it.
TEST(FrameAccuracy, HevcTsStartingOnCraWithLeadingPictures) {
  NumberedVideo recipe;
  recipe.stem = "opengop-HEVC_TS";
  recipe.extension = "ts";
  recipe.output_options = kOpenGopHevc;
  const std::filesystem::path source = MakeNumberedVideo(recipe);
  ASSERT_FALSE(source.empty());
  const std::filesystem::path file = test_fixtures::MakeCachedFile(
      "hevc-ts-from-cra", "ts", {"-ss", "1.0", "-i", source.string(), "-c", "copy"});
  ASSERT_FALSE(file.empty());
  {
    // The fixture is what it claims: a keyframe first, then a picture
    // displayed before it.
    const platform::reader::FormatContextPtr context = OpenFile(file, false);
    ASSERT_NE(context, nullptr);
    const platform::reader::PacketPtr packet(av_packet_alloc());
    ASSERT_GE(av_read_frame(context.get(), packet.get()), 0);
    ASSERT_NE(packet->flags & AV_PKT_FLAG_KEY, 0);
    const std::int64_t cra_time = packet->pts;
    av_packet_unref(packet.get());
    ASSERT_GE(av_read_frame(context.get(), packet.get()), 0);
    ASSERT_LT(packet->pts, cra_time) << "no leading picture after the CRA";
  }
  const std::optional<int> cra = NumberShown(ExtractAt(file, 0.0));
  ASSERT_TRUE(cra.has_value());
  EXPECT_EQ(*cra % kOpenGopKeyint, 0) << "the first picture shown is not the CRA";
  ASSERT_GT(*cra, 0);
  const double end = (kTableFrames - *cra) / static_cast<double>(kTableRate);
  for (const double seconds : {0.04, 0.5, 0.9, 0.97, 1.5, end - 0.01}) {
    SCOPED_TRACE(seconds);
    ExpectShows(file, seconds, *cra + FrameAt(seconds, kTableRate));
  }
  ExpectShows(file, end + 0.01, kPastEnd);
}

}  // namespace
}  // namespace frame_tests
