// stillgrab-shot run from a command line, on small real files: the answer it
// gives (exit status, stdout, the one line on stderr) and what it leaves on
// disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/display_clips.h"
#include "fixtures/encrypted_copies.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "support/shot_exit_status.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using test_support::kExitNoPicture;
using test_support::kExitPicture;
using test_support::kExitUsage;
using test_support::ReadFileBytes;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::ShotBinary;

constexpr int kClipWidth = 96;
constexpr int kClipHeight = 64;

// Two seconds of H.264 at 10 frames a second in MP4.
fs::path Clip() {
  return test_support::CachedFixture("shot-clip-2s.mp4", [](const fs::path& path) {
    return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                    "testsrc2=size=" + std::to_string(kClipWidth) + "x" +
                                        std::to_string(kClipHeight) + ":rate=10:duration=2",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10",
                                    path.string()});
  });
}

// The same two seconds as Motion JPEG in Matroska: every frame is one JPEG,
// from its start marker to its end marker, so a frame can be spoilt alone.
fs::path MotionJpegClip() {
  return test_support::CachedFixture("shot-clip-2s-mjpeg.mkv", [](const fs::path& path) {
    return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                    "testsrc2=size=" + std::to_string(kClipWidth) + "x" +
                                        std::to_string(kClipHeight) + ":rate=10:duration=2",
                                    "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", path.string()});
  });
}

// Zeroes the frames of a Motion JPEG file, each from its start-of-image
// marker through its end-of-image marker, the first `frames` of them (all
// when negative); the container stays whole. The number zeroed.
int ZeroPictures(std::string& bytes, int frames) {
  const std::string start("\xff\xd8\xff", 3);
  const std::string end("\xff\xd9", 2);
  int zeroed = 0;
  std::size_t at = 0;
  while (frames < 0 || zeroed < frames) {
    const std::size_t first = bytes.find(start, at);
    const std::size_t last = first == std::string::npos ? first : bytes.find(end, first);
    if (last == std::string::npos) {
      break;
    }
    at = last + end.size();
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first),
              bytes.begin() + static_cast<std::ptrdiff_t>(at), '\0');
    ++zeroed;
  }
  return zeroed;
}

// One second of AAC sound in MP4, with no video stream.
fs::path AudioOnly() {
  return test_support::CachedFixture("shot-audio-1s.m4a", [](const fs::path& path) {
    return test_support::RunFfmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", path.string()});
  });
}

// Decodes standard base64 (with '=' padding), as a program reading the
// answer would.
std::string FromBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') {
      break;
    }
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The video argument of a situation.
// The encrypted videos are copies of the clip, which itself gives a picture.
enum class Video {
  kClip,
  kMissing,
  kTextFile,
  kAudioOnly,
  kFolder,
  kEncryptedMp4,
  kEncryptedMp4WithoutProtectionHeader,  // as ffmpeg writes it: only its packets say so
  kEncryptedMatroska,
  kUndecodable,  // the Motion JPEG clip with every picture zeroed: it opens, nothing decodes
  kDolbyVisionProfile5,  // HEVC whose configuration says no other player can show it
};
// Where the picture is asked to go.
enum class Output {
  kFresh,
  kExisting,
  kMissingFolder,
  kFolder,
  kTheVideo,
  kFifo,            // without a reader
  kReadOnly,        // an older file that nobody may write
  kLinkToReadOnly,  // a link to such a file beside it
  kLinkToFile,      // a link to an older file beside it, which the picture replaces
  kLinkLoop,        // a link to itself
};

struct ShotCase {
  const char* name;
  Video video;
  Output output;
  const char* time;
  int exit_status;
  // For a failure: the line on stderr after "stillgrab-shot: PATH: ", and
  // whether PATH is the output's rather than the video's.
  const char* reason;
  bool about_output;
  const char* keyword;  // the status --json gives
};

void PrintTo(const ShotCase& c, std::ostream* out) {
  *out << c.name;
}

const char kOldPicture[] = "an older file in the picture's place\n";
constexpr mode_t kFifoMode = 0644;
constexpr fs::perms kReadOnlyPerms =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

class StillgrabShotTest : public testing::TestWithParam<ShotCase> {};

TEST_P(StillgrabShotTest, AnswersWithStatusAndOneLine) {
  const ShotCase& c = GetParam();
  ScratchDir scratch;

  std::string video;
  switch (c.video) {
    case Video::kClip: {
      const fs::path clip = Clip();
      ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
      // A private copy, so that a run writing over the video cannot harm others.
      fs::copy_file(clip, scratch / "clip.mp4");
      video = (scratch / "clip.mp4").string();
      break;
    }
    case Video::kMissing:
      video = (scratch / "missing.mp4").string();
      break;
    case Video::kTextFile:
      video = (scratch / "notes.txt").string();
      WriteBytes(video, "These are notes, not a video.\nSecond line.\n");
      break;
    case Video::kAudioOnly:
      video = AudioOnly().string();
      ASSERT_FALSE(video.empty()) << "ffmpeg could not make the audio file";
      break;
    case Video::kFolder:
      video = (scratch / "folder.mp4").string();
      fs::create_directory(video);
      break;
    case Video::kEncryptedMp4:
      video = test_fixtures::MakeEncryptedMp4(Clip(), test_fixtures::ProtectionHeader::kPresent)
                  .string();
      ASSERT_FALSE(video.empty()) << "ffmpeg could not make the encrypted MP4";
      break;
    case Video::kEncryptedMp4WithoutProtectionHeader:
      video = test_fixtures::MakeEncryptedMp4(Clip(), test_fixtures::ProtectionHeader::kAbsent)
                  .string();
      ASSERT_FALSE(video.empty()) << "ffmpeg could not make the encrypted MP4";
      break;
    case Video::kUndecodable: {
      std::string bytes = ReadFileBytes(MotionJpegClip());
      ASSERT_FALSE(bytes.empty()) << "ffmpeg could not make the Motion JPEG clip";
      ASSERT_GT(ZeroPictures(bytes, -1), 0);
      video = (scratch / "undecodable.mkv").string();
      WriteBytes(video, bytes);
      break;
    }
    case Video::kEncryptedMatroska:
      video = test_fixtures::MakeEncryptedMatroska(Clip()).string();
      ASSERT_FALSE(video.empty()) << "the encrypted Matroska file could not be made";
      break;
    case Video::kDolbyVisionProfile5:
      video = test_fixtures::MakeDolbyVisionCopy(
                  test_fixtures::MakeGradedClip({"Hdr10ForDolbyVision", "mp4", "testsrc2",
                                                 "smpte2084", "bt2020", 1000,
                                                 test_fixtures::HevcArgs("smpte2084", "bt2020")}),
                  5, 0)
                  .string();
      ASSERT_FALSE(video.empty()) << "the Dolby Vision copy could not be made";
      break;
  }

  std::string output = (scratch / "picture.jpg").string();
  switch (c.output) {
    case Output::kFresh:
      break;
    case Output::kExisting:
      WriteBytes(output, kOldPicture);
      break;
    case Output::kMissingFolder:
      output = (scratch / "no-such-folder" / "picture.jpg").string();
      break;
    case Output::kFolder:
      output = (scratch / "a-folder.jpg").string();
      fs::create_directory(output);
      break;
    case Output::kTheVideo:
      // A video under a picture's name: any other name is refused before
      // the place is looked at.
      fs::rename(video, scratch / "clip.jpg");
      video = (scratch / "clip.jpg").string();
      output = video;
      break;
    case Output::kFifo:
      ASSERT_EQ(mkfifo(output.c_str(), kFifoMode), 0);
      break;
    case Output::kReadOnly:
      WriteBytes(output, kOldPicture);
      fs::permissions(output, kReadOnlyPerms);
      break;
    case Output::kLinkToReadOnly:
      WriteBytes(scratch / "read-only.jpg", kOldPicture);
      fs::permissions(scratch / "read-only.jpg", kReadOnlyPerms);
      fs::create_symlink(scratch / "read-only.jpg", output);
      break;
    case Output::kLinkToFile:
      WriteBytes(scratch / "elsewhere.jpg", kOldPicture);
      fs::create_symlink(scratch / "elsewhere.jpg", output);
      break;
    case Output::kLinkLoop:
      fs::create_symlink("picture.jpg", output);
      break;
  }
  const std::string video_before = ReadFileBytes(video);
  const std::vector<std::string> entries_before = scratch.Entries();

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", video, output, c.time});

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, c.exit_status) << "stderr: " << run.err;
  EXPECT_EQ(ReadFileBytes(video), video_before) << "the video was changed";
  if (c.exit_status == kExitPicture) {
    EXPECT_EQ(run.out, output + "\n");
    EXPECT_EQ(run.err, "");
    const auto picture = test_support::ReadJpegFile(output);
    ASSERT_TRUE(picture.has_value()) << "no complete JPEG at " << output;
    EXPECT_EQ(picture->width, kClipWidth);
    EXPECT_EQ(picture->height, kClipHeight);
    if (c.output == Output::kLinkToFile) {
      EXPECT_TRUE(fs::is_symlink(output)) << "the link was replaced";
      EXPECT_TRUE(test_support::ReadJpegFile(scratch / "elsewhere.jpg").has_value());
    }
  } else {
    const std::string subject = c.about_output ? output : video;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "stillgrab-shot: " + subject + ": " + c.reason + "\n");
    // Nothing new appears, and what was in the picture's place stays.
    EXPECT_EQ(scratch.Entries(), entries_before);
    if (c.output == Output::kExisting || c.output == Output::kReadOnly ||
        c.output == Output::kLinkToReadOnly) {
      EXPECT_EQ(ReadFileBytes(output), kOldPicture);
    }
  }

  // Again for a program: the same exit status and line on stderr, and the
  // reason as a keyword in one JSON object on stdout. (A failure left the
  // place as it was; a picture is replaced by the same picture.)
  const RunResult json_run =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", "--json", video, output, c.time});
  EXPECT_EQ(json_run.exit_status, c.exit_status);
  EXPECT_EQ(json_run.err, run.err);
  ASSERT_FALSE(json_run.out.empty());
  EXPECT_EQ(json_run.out.find('\n'), json_run.out.size() - 1) << "not one line: " << json_run.out;
  const nlohmann::json answer = nlohmann::json::parse(json_run.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << json_run.out;
  EXPECT_EQ(answer["status"], c.keyword);
  EXPECT_EQ(answer["video"], video);
  EXPECT_EQ(answer["output"], output);
  EXPECT_EQ(answer["time_asked"], c.time);
  EXPECT_TRUE(answer["ms"].is_number_integer());
  if (c.exit_status == kExitPicture) {
    EXPECT_EQ(answer["width"], kClipWidth);
    EXPECT_EQ(answer["height"], kClipHeight);
    EXPECT_EQ(answer["length"], 2.0);
  } else {
    EXPECT_TRUE(answer["width"].is_null());
    EXPECT_TRUE(answer["height"].is_null());
    EXPECT_TRUE(answer["frame"].is_null());
  }
}

const char kNothingThen[] =
    "nothing at that time: it is at or past the end of the video, which lasts 2 s";

INSTANTIATE_TEST_SUITE_P(
    Situations, StillgrabShotTest,
    testing::Values(
        ShotCase{"PictureAtSeconds", Video::kClip, Output::kFresh, "1", kExitPicture, "", false,
                 "written"},
        ShotCase{"PictureAtClockTime", Video::kClip, Output::kFresh, "00:00:01", kExitPicture, "",
                 false, "written"},
        ShotCase{"PictureReplacesAnOlderFile", Video::kClip, Output::kExisting, "0:01",
                 kExitPicture, "", false, "written"},
        ShotCase{"MissingFile", Video::kMissing, Output::kFresh, "1", kExitNoPicture,
                 "no such file", false, "no-such-file"},
        ShotCase{"TextFile", Video::kTextFile, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false, "not-a-video"},
        ShotCase{"FolderAsVideo", Video::kFolder, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false, "not-a-video"},
        ShotCase{"AudioOnly", Video::kAudioOnly, Output::kFresh, "0", kExitNoPicture,
                 "no video stream", false, "no-video-stream"},
        ShotCase{"EncryptedMp4", Video::kEncryptedMp4, Output::kFresh, "1", kExitNoPicture,
                 "the video is encrypted", false, "encrypted"},
        // Told by the graph's run, which the demuxer's packets abort.
        ShotCase{"EncryptedMp4WithoutProtectionHeader", Video::kEncryptedMp4WithoutProtectionHeader,
                 Output::kFresh, "1", kExitNoPicture, "the video is encrypted", false, "encrypted"},
        ShotCase{"EncryptedMatroska", Video::kEncryptedMatroska, Output::kExisting, "1",
                 kExitNoPicture, "the video is encrypted", false, "encrypted"},
        ShotCase{"DolbyVisionProfile5", Video::kDolbyVisionProfile5, Output::kExisting, "0",
                 kExitNoPicture,
                 "Dolby Vision profile 5: only a Dolby Vision player can show its colours", false,
                 "dolby-vision-only"},
        // The run fails before any time is reached: the reason is the video,
        // not the time.
        ShotCase{"UndecodableStream", Video::kUndecodable, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false, "not-a-video"},
        ShotCase{"UndecodableStreamPastTheEnd", Video::kUndecodable, Output::kFresh, "5",
                 kExitNoPicture, kNothingThen, false, "past-the-end"},
        ShotCase{"PastTheEnd", Video::kClip, Output::kFresh, "0:05", kExitNoPicture, kNothingThen,
                 false, "past-the-end"},
        // An older file in the place must not pass for a new picture.
        ShotCase{"PastTheEndKeepsAnOlderFile", Video::kClip, Output::kExisting, "5", kExitNoPicture,
                 kNothingThen, false, "past-the-end"},
        ShotCase{"OutputFolderMissing", Video::kClip, Output::kMissingFolder, "1", kExitNoPicture,
                 "cannot write there: no such folder", true, "cannot-write"},
        ShotCase{"OutputIsAFolder", Video::kClip, Output::kFolder, "1", kExitNoPicture,
                 "cannot write there: it is a folder", true, "cannot-write"},
        ShotCase{"OutputIsTheVideo", Video::kClip, Output::kTheVideo, "1", kExitNoPicture,
                 "cannot write there: it is the video itself", true, "cannot-write"},
        // A FIFO takes the picture, but only while a reader has it open: the
        // capture runs, and its picture has nowhere to go.
        ShotCase{"OutputIsAFifoWithoutAReader", Video::kClip, Output::kFifo, "1", kExitNoPicture,
                 "cannot write there: the picture could not be written", false, "cannot-write"},
        ShotCase{"OutputIsReadOnly", Video::kClip, Output::kReadOnly, "1", kExitNoPicture,
                 "cannot write there: the file is read-only", true, "cannot-write"},
        // A link is followed: what it points at is judged.
        ShotCase{"OutputIsALinkToAReadOnlyFile", Video::kClip, Output::kLinkToReadOnly, "1",
                 kExitNoPicture, "cannot write there: the file is read-only", true, "cannot-write"},
        ShotCase{"OutputIsALinkToAFile", Video::kClip, Output::kLinkToFile, "1", kExitPicture, "",
                 false, "written"},
        ShotCase{"OutputIsALinkLoop", Video::kClip, Output::kLinkLoop, "1", kExitNoPicture,
                 "cannot write there: too many levels of symbolic links", true, "cannot-write"}),
    [](const testing::TestParamInfo<ShotCase>& info) { return std::string(info.param.name); });

// Command lines it cannot use: exit 2, one line on stderr (the usage line,
// or what is wrong), nothing on stdout, nothing opened or made; with --json
// too, since the command line is not one an answer could be about.
struct UsageCase {
  const char* name;
  std::vector<std::string> tokens;  // OUT stands for a path in a scratch folder
  const char* line;                 // on stderr, without its line end
};

void PrintTo(const UsageCase& c, std::ostream* out) {
  *out << c.name;
}

class StillgrabShotUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(StillgrabShotUsageTest, ExitsWithTwoAndOneLine) {
  ScratchDir scratch;
  std::vector<std::string> tokens;
  for (const std::string& token : GetParam().tokens) {
    tokens.push_back(token == "OUT" ? (scratch / "picture.jpg").string() : token);
  }
  const RunResult run = RunAsCaller(ShotBinary(), tokens);
  EXPECT_EQ(run.exit_status, kExitUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string(GetParam().line) + "\n");
  EXPECT_TRUE(scratch.Entries().empty());
}

const char kUsageLine[] =
    "usage: stillgrab-shot [--json] [--keyframe] [--size WxH | --width W] [-q N] [--format F] "
    "VIDEO OUT TIME   (--help for more)";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StillgrabShotUsageTest,
    testing::Values(
        UsageCase{"NoArguments", {"stillgrab-shot"}, kUsageLine},
        UsageCase{"TwoOperands", {"stillgrab-shot", "clip.mp4", "OUT"}, kUsageLine},
        UsageCase{"FourOperands", {"stillgrab-shot", "clip.mp4", "OUT", "1", "2"}, kUsageLine},
        UsageCase{"JsonAloneIsNoCommand", {"stillgrab-shot", "--json"}, kUsageLine},
        // stillgrab's own calling convention is not this one's.
        UsageCase{"StillgrabsConvention", {"clip.mp4", "OUT", "1"}, kUsageLine},
        UsageCase{"Comma",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1,5"},
                  "stillgrab-shot: TIME '1,5': a fraction is written with '.', as in 1.5"},
        UsageCase{"TenFractionDigits",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1.1234567891"},
                  "stillgrab-shot: TIME '1.1234567891': at most 9 digits after the point"},
        UsageCase{"SixtySeconds",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1:60"},
                  "stillgrab-shot: TIME '1:60': minutes and seconds after the first field go from "
                  "00 to 59"},
        UsageCase{"Negative",
                  {"stillgrab-shot", "clip.mp4", "OUT", "-1"},
                  "stillgrab-shot: TIME '-1': a time cannot be negative: it counts from the start "
                  "of the video"},
        UsageCase{"Empty",
                  {"stillgrab-shot", "--json", "clip.mp4", "OUT", ""},
                  "stillgrab-shot: TIME '': it is empty; give seconds (90, 1.5), "
                  "[[HH:]MM:]SS[.fraction] or a percentage such as 10%"},
        UsageCase{"Words",
                  {"stillgrab-shot", "clip.mp4", "OUT", "ten"},
                  "stillgrab-shot: TIME 'ten': not a time: give seconds (90, 1.5), "
                  "[[HH:]MM:]SS[.fraction] or a percentage such as 10%"},
        UsageCase{"FourFields",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1:2:3:4"},
                  "stillgrab-shot: TIME '1:2:3:4': too many fields: at most HH:MM:SS"},
        UsageCase{"EmptyField",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1::3"},
                  "stillgrab-shot: TIME '1::3': a field between colons is empty"},
        UsageCase{"TooLarge",
                  {"stillgrab-shot", "clip.mp4", "OUT", "2147483648"},
                  "stillgrab-shot: TIME '2147483648': too large: at most 2147483647 seconds"},
        UsageCase{"PercentOver100",
                  {"stillgrab-shot", "clip.mp4", "OUT", "100.5%"},
                  "stillgrab-shot: TIME '100.5%': a percentage goes from 0% to 100%"},
        UsageCase{"PercentWithoutDigits",
                  {"stillgrab-shot", "clip.mp4", "OUT", ".5%"},
                  "stillgrab-shot: TIME '.5%': a percentage is digits, with a fraction if need "
                  "be, then '%': 10%, 12.5%"},
        UsageCase{"UnknownOption",
                  {"stillgrab-shot", "--height", "10", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: unknown option --height"},
        UsageCase{"SizeWithoutHeight",
                  {"stillgrab-shot", "--size", "320", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --size '320': give WIDTHxHEIGHT in whole pixels from 1 to "
                  "16384, such as 320x240"},
        UsageCase{"ZeroWidth",
                  {"stillgrab-shot", "--width=0", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --width '0': give a width in whole pixels from 1 to 16384, "
                  "such as 320"},
        UsageCase{"SizeAndWidth",
                  {"stillgrab-shot", "--size", "32x32", "--width", "32", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: give --size or --width, not both"},
        UsageCase{"WidthWithoutValue",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1", "--width"},
                  "stillgrab-shot: --width needs a value"},
        UsageCase{"JsonWithValue",
                  {"stillgrab-shot", "--json=yes", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --json takes no value"},
        UsageCase{"KeyframeWithAValue",
                  {"stillgrab-shot", "--keyframe=yes", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --keyframe takes no value"},
        UsageCase{"ShortOptionWithMore",
                  {"stillgrab-shot", "-hq", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: unknown option -hq"},
        // The picture's format: by the name, or --format.
        UsageCase{"AnotherExtension",
                  {"stillgrab-shot", "clip.mp4", "picture.gif", "1"},
                  "stillgrab-shot: OUT 'picture.gif': the picture's format follows its name: end "
                  "it in .jpg, .jpeg or .png, or give --format jpeg or --format png"},
        UsageCase{"NoExtension",
                  {"stillgrab-shot", "--json", "clip.mp4", "picture", "1"},
                  "stillgrab-shot: OUT 'picture': the picture's format follows its name: end it "
                  "in .jpg, .jpeg or .png, or give --format jpeg or --format png"},
        UsageCase{"FormatAgainstTheName",
                  {"stillgrab-shot", "--format", "jpeg", "clip.mp4", "picture.png", "1"},
                  "stillgrab-shot: OUT 'picture.png': its name says PNG, and --format asks for "
                  "JPEG"},
        UsageCase{"UnknownFormat",
                  {"stillgrab-shot", "--format=gif", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --format 'gif': give jpeg or png"},
        // The JPEG's quality.
        UsageCase{"QualityZero",
                  {"stillgrab-shot", "-q", "0", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: -q '0': give a JPEG quality, a whole number from 1 to 100, "
                  "such as 90"},
        UsageCase{"QualityOver100",
                  {"stillgrab-shot", "--quality=101", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: --quality '101': give a JPEG quality, a whole number from 1 "
                  "to 100, such as 90"},
        UsageCase{"QualityWithAFraction",
                  {"stillgrab-shot", "-q90.5", "clip.mp4", "OUT", "1"},
                  "stillgrab-shot: -q '90.5': give a JPEG quality, a whole number from 1 to 100, "
                  "such as 90"},
        UsageCase{"QualityWithoutValue",
                  {"stillgrab-shot", "clip.mp4", "OUT", "1", "-q"},
                  "stillgrab-shot: -q needs a value"},
        UsageCase{"QualityOfAPng",
                  {"stillgrab-shot", "-q", "90", "clip.mp4", "picture.png", "1"},
                  "stillgrab-shot: --quality is for a JPEG; a PNG keeps every pixel as it is"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// A damaged picture at the time asked: either another picture is taken, or
// the answer says the video could not be read; never that the time is past
// the end, which it is not.
TEST(StillgrabShotDamageTest, ADamagedPictureIsNotBlamedOnTheTime) {
  std::string bytes = ReadFileBytes(MotionJpegClip());
  ASSERT_FALSE(bytes.empty()) << "ffmpeg could not make the Motion JPEG clip";
  ASSERT_EQ(ZeroPictures(bytes, 1), 1);
  ScratchDir scratch;
  const std::string video = (scratch / "damaged.mkv").string();
  WriteBytes(video, bytes);
  const std::string output = (scratch / "picture.jpg").string();

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", video, output, "0"});

  if (run.exit_status == kExitPicture) {
    const auto picture = test_support::ReadJpegFile(output);
    ASSERT_TRUE(picture.has_value()) << "no complete JPEG at " << output;
    EXPECT_EQ(picture->width, kClipWidth);
    EXPECT_EQ(picture->height, kClipHeight);
    return;
  }
  EXPECT_EQ(run.exit_status, kExitNoPicture);
  EXPECT_EQ(run.err, "stillgrab-shot: " + video + ": not a video it can read\n");
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"damaged.mkv"});
}

// Paths reach the file system and the answer byte for byte: blanks, and
// bytes that are not UTF-8, which the JSON answer carries beside the
// readable name.
TEST(StillgrabShotPathsTest, PrintsThePathAsGiven) {
  const fs::path clip = Clip();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  ScratchDir scratch;
  const std::string odd = "caf\xe9 \xff shot";  // Latin-1 é and a lone 0xFF
  const fs::path video = scratch / (odd + ".mp4");
  fs::copy_file(clip, video);
  const std::string output = (scratch / (odd + ".jpg")).string();

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", video.string(), output, "1"});

  EXPECT_EQ(run.exit_status, kExitPicture) << run.err;
  EXPECT_EQ(run.out, output + "\n");
  EXPECT_TRUE(test_support::ReadJpegFile(output).has_value());

  // In the JSON answer, such a name is readable, and its bytes name the file.
  const RunResult json =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", "--json", video.string(), output, "1"});
  EXPECT_EQ(json.exit_status, kExitPicture) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << json.out;
  EXPECT_EQ(answer["video"], (scratch / "caf\xef\xbf\xbd \xef\xbf\xbd shot.mp4").string());
  ASSERT_TRUE(answer["video_bytes"].is_string()) << json.out;
  ASSERT_TRUE(answer["output_bytes"].is_string()) << json.out;
  EXPECT_EQ(FromBase64(answer["video_bytes"]), video.string());
  EXPECT_EQ(FromBase64(answer["output_bytes"]), output);
  EXPECT_TRUE(fs::exists(FromBase64(answer["video_bytes"])));

  // A UTF-8 name, a line feed in it too, needs no bytes beside it.
  const std::string plain = "caf\xc3\xa9\nshot";
  fs::copy_file(clip, scratch / (plain + ".mp4"));
  const RunResult utf8 =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", "--json", (scratch / (plain + ".mp4")).string(),
                                 (scratch / (plain + ".jpg")).string(), "1"});
  EXPECT_EQ(utf8.exit_status, kExitPicture) << utf8.err;
  const nlohmann::json utf8_answer = nlohmann::json::parse(utf8.out, nullptr, false);
  ASSERT_TRUE(utf8_answer.is_object()) << utf8.out;
  EXPECT_EQ(utf8_answer["video"], (scratch / (plain + ".mp4")).string());
  EXPECT_FALSE(utf8_answer.contains("video_bytes"));
  EXPECT_FALSE(utf8_answer.contains("output_bytes"));
}

}  // namespace
