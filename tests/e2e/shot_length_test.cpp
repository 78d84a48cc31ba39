// A share of a video's length, run as a program runs stillgrab-shot: the
// length is the video stream's own, from its first frame to the end of its
// last, whatever else the file holds or its header claims, and a raw stream,
// which states none, is measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "frame/mp4_boxes.h"
#include "support/bytes_read.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "support/shot_exit_status.h"

namespace {

namespace fs = std::filesystem;
using test_support::kExitNoPicture;
using test_support::kExitPicture;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::ShotBinary;

// Every video below: 25 frames at 25 a second, each showing its number.
constexpr int kFrames = 25;
constexpr double kVideoSeconds = 1.0;
// Ten times as long as the video: what the file's length was taken for.
const std::vector<std::string> kLongSine = {"-f", "lavfi", "-i", "sine=frequency=440:duration=10"};

fs::path NumberedWith(const std::string& stem, const std::string& extension,
                      std::vector<std::string> extra_inputs,
                      std::vector<std::string> output_options) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.frames = kFrames;
  recipe.extra_inputs = std::move(extra_inputs);
  recipe.output_options = std::move(output_options);
  return test_fixtures::MakeNumberedVideo(recipe);
}

// Sets the duration of a movie, track or media header to all ones, the
// placeholder of a file still being written. After version and flags come
// creation and modification times (32 or 64 bits); then the movie and
// media headers have a timescale, the track header a track ID and four
// reserved bytes.
bool SetPlaceholderDuration(std::vector<char>& mp4, const frame_tests::Box& box) {
  const bool wide = mp4[box.offset + frame_tests::kBoxHeaderBytes] == 1;
  const std::size_t width = wide ? 8 : 4;
  const std::size_t at = box.offset + frame_tests::kFullBoxHeaderBytes + 2 * width + 4;
  if (at + width > box.offset + box.size) {
    return false;
  }
  frame_tests::WriteBig(mp4, at, ~std::uint64_t{0}, static_cast<int>(width));
  return true;
}

// Every duration the movie's header and its tracks' headers declare, set to
// the placeholder.
bool DeclarePlaceholderDurations(std::vector<char>& mp4) {
  const std::optional<frame_tests::Box> moov = frame_tests::FindPath(mp4, {"moov"});
  const std::optional<frame_tests::Box> mvhd = frame_tests::FindPath(mp4, {"moov", "mvhd"});
  if (!moov || !mvhd || !SetPlaceholderDuration(mp4, *mvhd)) {
    return false;
  }
  int tracks = 0;
  const std::size_t inside = moov->offset + frame_tests::kBoxHeaderBytes;
  for (const frame_tests::Box& trak :
       frame_tests::ChildBoxes(mp4, inside, moov->offset + moov->size)) {
    if (!frame_tests::IsBoxType(mp4, trak, "trak")) {
      continue;
    }
    const std::size_t trak_end = trak.offset + trak.size;
    const auto tkhd =
        frame_tests::FindChild(mp4, trak.offset + frame_tests::kBoxHeaderBytes, trak_end, "tkhd");
    const auto mdia =
        frame_tests::FindChild(mp4, trak.offset + frame_tests::kBoxHeaderBytes, trak_end, "mdia");
    if (!tkhd || !mdia) {
      return false;
    }
    const auto mdhd = frame_tests::FindChild(mp4, mdia->offset + frame_tests::kBoxHeaderBytes,
                                             mdia->offset + mdia->size, "mdhd");
    if (!mdhd || !SetPlaceholderDuration(mp4, *tkhd) || !SetPlaceholderDuration(mp4, *mdhd)) {
      return false;
    }
    ++tracks;
  }
  return tracks > 0;
}

fs::path FragmentedWithPlaceholders() {
  const fs::path fragmented =
      NumberedWith("length-fragmented", "mp4", kLongSine,
                   {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25", "-c:a", "aac",
                    "-movflags", "frag_keyframe+empty_moov"});
  if (fragmented.empty()) {
    return {};
  }
  return test_fixtures::MakePatchedCopy(fragmented, "length-placeholder", "all-ones durations",
                                        DeclarePlaceholderDurations);
}

struct LengthCase {
  const char* name;
  std::function<fs::path()> make;
  const char* time;
  int frame;  // the number the picture shows; -1: none is on screen then
  double length;
  // The reason's words after the file's name, when no picture is made.
  const char* reason = "";
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.name;
}

const char* const kPastOneSecond =
    "nothing at that time: it is at or past the end of the video, which lasts 1 s";

std::vector<LengthCase> LengthCases() {
  const auto with_long_sound = [](const char* extension) {
    return [extension] {
      return NumberedWith(std::string("length-long-sound-") + extension, extension, kLongSine,
                          {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-c:a", "aac"});
    };
  };
  const auto with_long_subtitle = [] {
    const fs::path subtitle =
        test_support::CachedFixture("length-subtitle.srt", [](const fs::path& path) {
          std::ofstream out(path);
          out << "1\n00:00:00,000 --> 00:00:09,000\nshown long after the video\n";
          return static_cast<bool>(out);
        });
    if (subtitle.empty()) {
      return fs::path{};
    }
    return NumberedWith("length-long-subtitle", "mkv", {"-i", subtitle.string()},
                        {"-c:v", "libx264", "-preset", "veryfast", "-c:s", "srt"});
  };
  const auto raw = [](const char* extension, const char* format, const char* codec) {
    return [=] {
      return NumberedWith(std::string("length-raw-") + extension, extension, {},
                          {"-c:v", codec, "-f", format});
    };
  };
  return {
      {"LongSoundMkv", with_long_sound("mkv"), "10%", 2, kVideoSeconds},
      {"LongSoundMp4", with_long_sound("mp4"), "10%", 2, kVideoSeconds},
      {"LongSoundMkvLastFrame", with_long_sound("mkv"), "99%", 24, kVideoSeconds},
      {"LongSoundMkvAtItsEnd", with_long_sound("mkv"), "100%", -1, kVideoSeconds},
      {"LongSoundMp4PastItsEnd", with_long_sound("mp4"), "5", -1, kVideoSeconds, kPastOneSecond},
      {"LongSubtitleMkv", with_long_subtitle, "10%", 2, kVideoSeconds},
      {"PlaceholderFragmented", FragmentedWithPlaceholders, "10%", 2, kVideoSeconds},
      {"PlaceholderFragmentedLastFrame", FragmentedWithPlaceholders, "99%", 24, kVideoSeconds},
      {"RawH264", raw("h264", "h264", "libx264"), "10%", 2, kVideoSeconds},
      {"RawH264PastItsEnd", raw("h264", "h264", "libx264"), "5", -1, kVideoSeconds, kPastOneSecond},
      {"RawHevc", raw("hevc", "hevc", "libx265"), "10%", 2, kVideoSeconds},
      {"RawIvf", raw("ivf", "ivf", "libvpx"), "10%", 2, kVideoSeconds},
  };
}

class VideoLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(VideoLengthTest, IsTheVideoStreamsOwn) {
  const fs::path video = GetParam().make();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path output = scratch / "picture.jpg";

  const RunResult run = RunAsCaller(
      ShotBinary(), {"stillgrab-shot", "--json", video.string(), output.string(), GetParam().time});

  const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << run.out << run.err;
  EXPECT_NEAR(answer["length"].get<double>(), GetParam().length, 1e-9);
  if (GetParam().frame >= 0) {
    ASSERT_EQ(run.exit_status, kExitPicture) << run.err;
    const auto picture = test_support::ReadJpegFile(output);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*picture)),
              GetParam().frame);
    EXPECT_EQ(answer["frame"], GetParam().frame);
    return;
  }
  EXPECT_EQ(run.exit_status, kExitNoPicture);
  EXPECT_EQ(answer["status"], "past-the-end");
  if (*GetParam().reason != '\0') {
    EXPECT_EQ(run.err, "stillgrab-shot: " + video.string() + ": " + GetParam().reason + "\n");
  }
}

// What a run read, when the kernel keeps count.
std::optional<std::int64_t> BytesReadBy(const fs::path& program,
                                        const std::vector<std::string>& tokens) {
  const std::optional<std::int64_t> before = test_support::BytesReadSoFar();
  RunAsCaller(program, tokens);
  const std::optional<std::int64_t> after = test_support::BytesReadSoFar();
  if (!before || !after) {
    return std::nullopt;
  }
  return *after - *before;
}

// A second of video at the start of four minutes of uncompressed sound, 21
// MB: nearly all of the file lies after the video's last keyframe, where a
// measurement of the video's length reads.
fs::path ShortVideoInLongSound() {
  return NumberedWith("length-cost-long-pcm", "mkv",
                      {"-f", "lavfi", "-i", "sine=frequency=440:duration=240"},
                      {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "pcm_s16le"});
}

// stillgrab never needs a length, and opens a Matroska file, whose video
// states none, without measuring one; stillgrab-shot, which tells the
// length, measures it. Both take the same first picture through the same
// open, so what stillgrab-shot reads beyond stillgrab is the measurement,
// which reads the file to its end: stillgrab reads none of that.
TEST(MeasuredLength, OnlyTheCallerThatNeedsItReadsForIt) {
  const fs::path video = ShortVideoInLongSound();
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  const auto file_size = static_cast<std::int64_t>(fs::file_size(video));

  const std::optional<std::int64_t> plain =
      BytesReadBy(test_support::StillgrabBinary(), {video.string(), picture.string(), "0"});
  if (!plain) {
    GTEST_SKIP() << "the kernel keeps no count of the bytes a process reads";
  }
  ASSERT_TRUE(fs::exists(picture));
  const fs::path shot_picture = scratch / "shot.jpg";
  const std::optional<std::int64_t> measured =
      BytesReadBy(ShotBinary(), {"stillgrab-shot", video.string(), shot_picture.string(), "0"});
  ASSERT_TRUE(measured.has_value());
  ASSERT_TRUE(fs::exists(shot_picture));

  EXPECT_GT(*measured - *plain, file_size / 2)
      << "stillgrab read " << *plain << " bytes, stillgrab-shot " << *measured << ", of a file of "
      << file_size;
}

INSTANTIATE_TEST_SUITE_P(Files, VideoLengthTest, testing::ValuesIn(LengthCases()),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
