// stillgrab-shot run from a command line, on small real files: the answer it
// gives (exit status, stdout, the one line on stderr) and what it leaves on
// disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/display_clips.h"
#include "fixtures/encrypted_copies.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;

constexpr int kExitPicture = 0;
constexpr int kExitNoPicture = 1;
constexpr int kExitUsage = 2;
constexpr int kClipWidth = 96;
constexpr int kClipHeight = 64;

fs::path ShotBinary() {
  if (const char* path = std::getenv("STILLGRAB_SHOT_BINARY")) {
    return path;
  }
  return STILLGRAB_SHOT_BINARY_DEFAULT;
}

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

// The file's bytes; empty for anything but a regular file.
std::string ReadBytes(const fs::path& file) {
  if (!fs::is_regular_file(file)) {
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  kFifo,
  kReadOnly,        // an older file that nobody may write
  kLinkToReadOnly,  // a link to such a file beside it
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
      std::string bytes = ReadBytes(MotionJpegClip());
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
      output = (scratch / "a-folder").string();
      fs::create_directory(output);
      break;
    case Output::kTheVideo:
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
  }
  const std::string video_before = ReadBytes(video);
  const std::vector<std::string> entries_before = scratch.Entries();

  const RunResult run = RunAsCaller(ShotBinary(), {"stillgrab-shot", video, output, c.time});

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, c.exit_status) << "stderr: " << run.err;
  EXPECT_EQ(ReadBytes(video), video_before) << "the video was changed";
  if (c.exit_status == kExitPicture) {
    EXPECT_EQ(run.out, output + "\n");
    EXPECT_EQ(run.err, "");
    const auto picture = test_support::ReadJpegFile(output);
    ASSERT_TRUE(picture.has_value()) << "no complete JPEG at " << output;
    EXPECT_EQ(picture->width, kClipWidth);
    EXPECT_EQ(picture->height, kClipHeight);
    if (c.output == Output::kLinkToReadOnly) {
      EXPECT_EQ(ReadBytes(scratch / "read-only.jpg"), kOldPicture) << "written through the link";
    }
    return;
  }
  const std::string subject = c.about_output ? output : video;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "stillgrab-shot: " + subject + ": " + c.reason + "\n");
  // Nothing new appears, and what was in the picture's place stays.
  EXPECT_EQ(scratch.Entries(), entries_before);
  if (c.output == Output::kExisting || c.output == Output::kReadOnly) {
    EXPECT_EQ(ReadBytes(output), kOldPicture);
  }
}

const char kNothingThen[] = "nothing at that time: it is at or past the end of the video";

INSTANTIATE_TEST_SUITE_P(
    Situations, StillgrabShotTest,
    testing::Values(
        ShotCase{"PictureAtSeconds", Video::kClip, Output::kFresh, "1", kExitPicture, "", false},
        ShotCase{"PictureAtClockTime", Video::kClip, Output::kFresh, "00:00:01", kExitPicture, "",
                 false},
        ShotCase{"PictureReplacesAnOlderFile", Video::kClip, Output::kExisting, "0:01",
                 kExitPicture, "", false},
        ShotCase{"MissingFile", Video::kMissing, Output::kFresh, "1", kExitNoPicture,
                 "no such file", false},
        ShotCase{"TextFile", Video::kTextFile, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false},
        ShotCase{"FolderAsVideo", Video::kFolder, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false},
        ShotCase{"AudioOnly", Video::kAudioOnly, Output::kFresh, "0", kExitNoPicture,
                 "no video stream", false},
        ShotCase{"EncryptedMp4", Video::kEncryptedMp4, Output::kFresh, "1", kExitNoPicture,
                 "the video is encrypted", false},
        // Told by the graph's run, which the demuxer's packets abort.
        ShotCase{"EncryptedMp4WithoutProtectionHeader", Video::kEncryptedMp4WithoutProtectionHeader,
                 Output::kFresh, "1", kExitNoPicture, "the video is encrypted", false},
        ShotCase{"EncryptedMatroska", Video::kEncryptedMatroska, Output::kExisting, "1",
                 kExitNoPicture, "the video is encrypted", false},
        ShotCase{"DolbyVisionProfile5", Video::kDolbyVisionProfile5, Output::kExisting, "0",
                 kExitNoPicture,
                 "Dolby Vision profile 5: only a Dolby Vision player can show its colours", false},
        // The run fails before any time is reached: the reason is the video,
        // not the time.
        ShotCase{"UndecodableStream", Video::kUndecodable, Output::kFresh, "1", kExitNoPicture,
                 "not a video it can read", false},
        ShotCase{"UndecodableStreamPastTheEnd", Video::kUndecodable, Output::kFresh, "5",
                 kExitNoPicture, kNothingThen, false},
        ShotCase{"PastTheEnd", Video::kClip, Output::kFresh, "0:05", kExitNoPicture, kNothingThen,
                 false},
        // An older file in the place must not pass for a new picture.
        ShotCase{"PastTheEndKeepsAnOlderFile", Video::kClip, Output::kExisting, "5", kExitNoPicture,
                 kNothingThen, false},
        ShotCase{"OutputFolderMissing", Video::kClip, Output::kMissingFolder, "1", kExitNoPicture,
                 "cannot write there: no such folder", true},
        ShotCase{"OutputIsAFolder", Video::kClip, Output::kFolder, "1", kExitNoPicture,
                 "cannot write there: it is a folder", true},
        ShotCase{"OutputIsTheVideo", Video::kClip, Output::kTheVideo, "1", kExitNoPicture,
                 "cannot write there: it is the video itself", true},
        ShotCase{"OutputIsAFifo", Video::kClip, Output::kFifo, "1", kExitNoPicture,
                 "cannot write there: not a regular file", true},
        ShotCase{"OutputIsReadOnly", Video::kClip, Output::kReadOnly, "1", kExitNoPicture,
                 "cannot write there: the file is read-only", true},
        ShotCase{"OutputIsALinkToAReadOnlyFile", Video::kClip, Output::kLinkToReadOnly, "1",
                 kExitPicture, nullptr, false}),
    [](const testing::TestParamInfo<ShotCase>& info) { return std::string(info.param.name); });

// Command lines it cannot use: the usage line alone, nothing opened or made.
class StillgrabShotUsageTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StillgrabShotUsageTest, ExitsWithTwoAndOneUsageLine) {
  ScratchDir scratch;
  std::vector<std::string> tokens;
  for (const std::string& token : GetParam()) {
    tokens.push_back(token == "OUT" ? (scratch / "picture.jpg").string() : token);
  }
  const RunResult run = RunAsCaller(ShotBinary(), tokens);
  EXPECT_EQ(run.exit_status, kExitUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("usage: stillgrab-shot VIDEO OUT TIME", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  EXPECT_TRUE(scratch.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StillgrabShotUsageTest,
    testing::Values(std::vector<std::string>{"stillgrab-shot"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT", "1", "2"},
                    // stillgrab's own calling convention is not this one's.
                    std::vector<std::string>{"clip.mp4", "OUT", "1"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT", "1.5"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT", "1:60"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT", "-1"},
                    std::vector<std::string>{"stillgrab-shot", "clip.mp4", "OUT", ""}));

// A damaged picture at the time asked: either another picture is taken, or
// the answer says the video could not be read; never that the time is past
// the end, which it is not.
TEST(StillgrabShotDamageTest, ADamagedPictureIsNotBlamedOnTheTime) {
  std::string bytes = ReadBytes(MotionJpegClip());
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
// bytes that are not UTF-8.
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
}

}  // namespace
