// Opening files with the media detector: one status per cause of failure,
// nothing held after a failure, nothing printed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

extern "C" {
#include <libavutil/log.h>
}

#include "media_fixtures.h"
#include "media_test_support.h"
#include "platform/com.h"
#include "reader/ffmpeg_log.h"
#include "support/run_as_caller.h"
#include "text/utf16.h"

namespace {

namespace fs = std::filesystem;
using media_test::CountOpenDescriptors;
using media_test::NewDetector;
using media_test::OpenPath;
using test_support::ScratchDir;

void WriteFile(const fs::path& file, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file, so the next open sees its bytes and no descriptor of it is left to be counted.
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t count) {
  // The seed is fixed and the C++ standard fixes this generator's output, so the noise is the same
  // in every run and cannot look like a media file by chance one day.
  std::mt19937 generator(20240607);
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(generator());
  }
  return bytes;
}

// One row of the suite. The test body calls make with its own scratch folder, so registering the
// rows puts nothing on disk.
struct OpenFailure {
  const char* cause;
  // Makes the file in the folder and returns the path to open.
  std::function<fs::path(const fs::path& folder)> make;
  HRESULT expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the cause in its messages instead
// of the raw bytes of the struct.
void PrintTo(const OpenFailure& failure, std::ostream* out) {
  *out << failure.cause;
}

class OpenFailureTest : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, GivesTheStatusOfItsCauseAndHoldsNothing) {
  ScratchDir scratch;
  const fs::path path = GetParam().make(scratch.path());
  ASSERT_FALSE(path.empty());
  OwnedInterface<IMediaDet> detector = NewDetector();
  ASSERT_TRUE(detector);
  // Counted once the file and the detector exist, so that a difference after the open can only
  // come from the open itself.
  const int descriptors_before = CountOpenDescriptors();

  EXPECT_EQ(OpenPath(*detector.Get(), path), GetParam().expected);

  EXPECT_EQ(CountOpenDescriptors(), descriptors_before);
  // Starting at -1 shows that the refused call still writes its output: the zero expected below is
  // set by get_OutputStreams.
  LONG count = -1;
  EXPECT_EQ(detector->get_OutputStreams(&count), VFW_E_WRONG_STATE);
  EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureTest,
    testing::Values(
        OpenFailure{"missing", [](const fs::path& folder) { return folder / "missing.mp4"; },
                    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        OpenFailure{"file_used_as_folder",
                    [](const fs::path& folder) {
                      // The path below runs through a regular file, which the system tells apart
                      // from a missing name, hence ERROR_PATH_NOT_FOUND and not
                      // ERROR_FILE_NOT_FOUND.
                      WriteFile(folder / "plain", "x");
                      return folder / "plain" / "video.mp4";
                    },
                    HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        OpenFailure{"directory", [](const fs::path& folder) { return folder; }, E_ACCESSDENIED},
        OpenFailure{"named_pipe",  // would block a plain open until a writer came
                    [](const fs::path& folder) {
                      const fs::path pipe = folder / "pipe.mp4";
                      // The owner may read and write the pipe, so the refusal comes from the kind
                      // of file and not from its permissions. If mkfifo fails, the empty path
                      // stops the test at its ASSERT_FALSE.
                      return mkfifo(pipe.c_str(), 0600) == 0 ? pipe : fs::path();
                    },
                    E_ACCESSDENIED},
        OpenFailure{"device", [](const fs::path&) { return fs::path("/dev/zero"); },
                    E_ACCESSDENIED},
        OpenFailure{"empty",
                    [](const fs::path& folder) {
                      WriteFile(folder / "empty.mp4", "");
                      return folder / "empty.mp4";
                    },
                    HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
        OpenFailure{"random_bytes",
                    [](const fs::path& folder) {
                      WriteFile(folder / "noise.mp4", RandomBytes(64 * 1024));
                      return folder / "noise.mp4";
                    },
                    VFW_E_UNKNOWN_FILE_TYPE},
        OpenFailure{"text",
                    [](const fs::path& folder) {
                      std::string text;
                      for (int line = 0; line < 200; ++line) {
                        // Each line takes 36 bytes plus its digits, so 200 lines give 7200 + 10 +
                        // 180 + 300 = 7690 bytes of text.
                        text += "Line " + std::to_string(line) + " of a plain note, not a video.\n";
                      }
                      WriteFile(folder / "note.mp4", text);
                      return folder / "note.mp4";
                    },
                    VFW_E_UNKNOWN_FILE_TYPE},
        OpenFailure{"broken_mp4", [](const fs::path&) { return media_test::TruncatedMp4(); },
                    VFW_E_INVALID_FILE_FORMAT}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.cause); });

TEST(DetectorOpenTest, NullNameIsRefused) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  EXPECT_EQ(detector->put_Filename(nullptr), E_POINTER);
}

TEST(DetectorOpenTest, OpensTheExactBytesOfANameThatIsNotUtf8) {
  const fs::path video = media_test::VideoMp4();
  ASSERT_FALSE(video.empty());
  ScratchDir scratch;
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so a conversion that insisted on it would
  // lose or change them. The space after \xfe also ends that escape, which would otherwise take in
  // any hex digits that followed.
  const fs::path odd = scratch.path() / std::string("clip \xff\xfe name.mp4");
  fs::copy_file(video, odd);
  OwnedInterface<IMediaDet> detector = NewDetector();

  // Only the exact bytes name a file: the copy is the only one there is.
  ASSERT_EQ(OpenPath(*detector.Get(), odd), S_OK);
  LONG count = 0;
  EXPECT_EQ(detector->get_OutputStreams(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST(DetectorOpenTest, ASecondFileReplacesTheFirst) {
  const fs::path two_videos = media_test::TwoVideosMkv();
  const fs::path tone = media_test::ToneWav();
  ASSERT_FALSE(two_videos.empty());
  ASSERT_FALSE(tone.empty());
  OwnedInterface<IMediaDet> detector = NewDetector();
  const int descriptors_before = CountOpenDescriptors();
  ASSERT_EQ(OpenPath(*detector.Get(), two_videos), S_OK);
  // Stream 1 exists only in the first file. If the choice outlived the second open, it would point
  // past the single stream of the tone, so the current stream is expected to be 0 again.
  ASSERT_EQ(detector->put_CurrentStream(1), S_OK);

  ASSERT_EQ(OpenPath(*detector.Get(), tone), S_OK);

  LONG count = 0;
  LONG current = -1;
  EXPECT_EQ(detector->get_OutputStreams(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(detector->get_CurrentStream(&current), S_OK);
  EXPECT_EQ(current, 0);
  // The second file only, and the channel to the process that reads it and
  // the pidfd that holds that process.
  EXPECT_EQ(CountOpenDescriptors(), descriptors_before + 3);
}

TEST(DetectorOpenTest, AFailedSecondFileLeavesNothingOfTheFirst) {
  const fs::path video = media_test::VideoMp4();
  ASSERT_FALSE(video.empty());
  ScratchDir scratch;
  OwnedInterface<IMediaDet> detector = NewDetector();
  const int descriptors_before = CountOpenDescriptors();
  // From here the detector holds descriptors for the first file. The equal count further down
  // therefore shows that the failed open released them, not that there was nothing to release.
  ASSERT_EQ(OpenPath(*detector.Get(), video), S_OK);

  EXPECT_EQ(OpenPath(*detector.Get(), scratch / "missing.mp4"),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  EXPECT_EQ(CountOpenDescriptors(), descriptors_before);
  LONG count = -1;
  EXPECT_EQ(detector->get_OutputStreams(&count), VFW_E_WRONG_STATE);
  EXPECT_EQ(count, 0);
}

TEST(DetectorOpenTest, FfmpegWritesNothingToTheTerminal) {
  // Made before the capture: ffmpeg's own tool may talk while it works.
  const fs::path broken = media_test::TruncatedMp4();
  const fs::path two_videos = media_test::TwoVideosMkv();
  ASSERT_FALSE(broken.empty());
  ASSERT_FALSE(two_videos.empty());
  ScratchDir scratch;
  WriteFile(scratch / "noise.ts", RandomBytes(256 * 1024));
  // An MPEG-TS start followed by garbage makes the demuxer and the decoders
  // complain while they look for the streams.
  std::string damaged_ts(188, '\xff');
  // 0x47 is the MPEG-TS sync byte and 188 the packet length: one packet that starts properly, then
  // 50 × 188 = 9400 random bytes, 9588 in all.
  damaged_ts[0] = 0x47;
  damaged_ts += RandomBytes(188 * 50);
  WriteFile(scratch / "damaged.ts", damaged_ts);

  // As the tool's process starts; each reader silences FFmpeg again as it
  // starts.
  platform::reader::SilenceFfmpegLogging();
  media_test::OutputCapture capture;
  {
    // The inner block destroys the detector before the capture finishes, so output from its
    // teardown is caught too. The open statuses are ignored because only the output matters here.
    OwnedInterface<IMediaDet> detector = NewDetector();
    OpenPath(*detector.Get(), broken);
    OpenPath(*detector.Get(), scratch / "noise.ts");
    OpenPath(*detector.Get(), scratch / "damaged.ts");
    OpenPath(*detector.Get(), two_videos);
    // Whatever else in the process asks FFmpeg to log stays silent too.
    av_log(nullptr, AV_LOG_PANIC, "this line must not appear\n");
  }
  // AV_LOG_PANIC is FFmpeg's most severe level, so the line logged above would pass any ordinary
  // threshold except AV_LOG_QUIET.
  EXPECT_EQ(capture.Finish(), "");
}

}  // namespace
