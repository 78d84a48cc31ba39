// The moment asked for, on a stream's own clock, exactly: the seconds are a
// binary double, time bases are arbitrary fractions, and a frame whose time
// equals the moment is on screen.
#include "reader/search/target_timestamp.h"

#include <gtest/gtest.h>

#include <limits>

#include "reader/av_handles.h"

namespace frame_tests {
namespace {

using platform::reader::LastTimestampAtOrBefore;
using platform::reader::StartOfFile;
using platform::reader::StreamTime;

struct TargetCase {
  const char* name;
  StreamTime start;
  double seconds;
  AVRational time_base;
  std::int64_t expected;
};

void PrintTo(const TargetCase& target, std::ostream* out) {
  *out << target.name;
}

class Target : public testing::TestWithParam<TargetCase> {};

TEST_P(Target, IsTheLastTimestampAtOrBeforeTheMoment) {
  const TargetCase& target = GetParam();
  EXPECT_EQ(LastTimestampAtOrBefore(target.start, target.seconds, target.time_base),
            target.expected);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Moments, Target,
    testing::Values(TargetCase{"WholeSecond", {0, {1, 1000}}, 1.0, {1, 1000}, 1000},
                    // 3 × 1/3 s is exactly 1 s, though 1/3 has no binary form.
                    TargetCase{"ThirdsOnTheBoundary", {0, {1, 1}}, 1.0, {1, 3}, 3},
                    // The double nearest 1.001 lies just below it, so frame 30 of a
                    // 29.97 fps stream (at exactly 1.001 s) is not yet on screen. Rounded
                    // floating point says 30.
                    TargetCase{"JustBeforeANtscFrame", {0, {1, 1}}, 1.001, {1001, 30000}, 29},
                    // 0.1 is stored a little above a tenth, 0.3 a little below three.
                    TargetCase{"DoubleAboveTheBoundary", {0, {1, 1}}, 0.1, {1, 10}, 1},
                    TargetCase{"DoubleBelowTheBoundary", {0, {1, 1}}, 0.3, {1, 10}, 2},
                    // The file starts at 10 s on a 90 kHz clock; the stream counts in ms.
                    TargetCase{"StartOnAnotherClock", {900000, {1, 90000}}, 2.0, {1, 1000}, 12000},
                    // An audio stream primed 1024 samples before zero starts the file.
                    TargetCase{"StartBeforeZero", {-1024, {1, 48000}}, 0.0, {1, 12800}, -274},
                    TargetCase{
                        "FarButRepresentable", {0, {1, 1}}, 1e12, {1, 90000}, 90000000000000000},
                    TargetCase{"BeyondTheClock", {0, {1, 1}}, 1e12, {1, 1 << 30}, kMax}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

class FileStart : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(file_, nullptr); }

  AVStream* AddStream(AVMediaType type, std::int64_t start, AVRational time_base) {
    AVStream* stream = avformat_new_stream(file_.get(), nullptr);
    stream->codecpar->codec_type = type;
    stream->start_time = start;
    stream->time_base = time_base;
    return stream;
  }

  platform::reader::FormatContextPtr file_{avformat_alloc_context()};
};

// FFmpeg has already chosen the stream the file starts with and rounded its
// start to microseconds; the start is that stream's own, exactly. A video at
// 30 fps starting at 1/30 s shows frame 31 (at 31/30 s) exactly 1 s later,
// which the rounded 33333 µs would miss.
TEST_F(FileStart, IsTheExactStartOfTheStreamFfmpegChose) {
  AddStream(AVMEDIA_TYPE_AUDIO, 2, {1, 30});  // later: not the start
  AddStream(AVMEDIA_TYPE_VIDEO, 1, {1, 30});
  file_->start_time = 33333;
  const StreamTime start = StartOfFile(*file_);
  EXPECT_EQ(start.timestamp, 1);
  EXPECT_EQ(av_cmp_q(start.time_base, AVRational{1, 30}), 0);
  EXPECT_EQ(LastTimestampAtOrBefore(start, 1.0, {1, 30}), 31);
}

// The subtitle starts 0.067 s before the video, so FFmpeg starts the file
// with it.
TEST_F(FileStart, MayBeASubtitleStart) {
  AddStream(AVMEDIA_TYPE_VIDEO, 67, {1, 1000});
  AddStream(AVMEDIA_TYPE_SUBTITLE, 0, {1, 1000});
  file_->start_time = 0;
  const StreamTime start = StartOfFile(*file_);
  EXPECT_EQ(start.timestamp, 0);
  EXPECT_EQ(LastTimestampAtOrBefore(start, 1.0, {1, 1000}), 1000);
}

TEST_F(FileStart, FallsBackToTheContainersStart) {
  AddStream(AVMEDIA_TYPE_VIDEO, AV_NOPTS_VALUE, {1, 1000});
  AddStream(AVMEDIA_TYPE_AUDIO, 0, {1, 48000});  // not the start FFmpeg gave
  file_->start_time = 1400000;
  const StreamTime start = StartOfFile(*file_);
  EXPECT_EQ(start.timestamp, 1400000);
  EXPECT_EQ(av_cmp_q(start.time_base, AVRational{1, AV_TIME_BASE}), 0);
  file_->start_time = AV_NOPTS_VALUE;
  EXPECT_EQ(StartOfFile(*file_).timestamp, 0);
}

}  // namespace
}  // namespace frame_tests
