// Which file durations are the placeholder an unfinished MP4 writes: every
// bit of its 32-bit duration set, as FFmpeg scales it to microseconds from
// the movie's time scale, and never the length of an ordinary video.
#include "reader/search/stream_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace frame_tests {
namespace {

using platform::reader::IsPlaceholderFileDuration;

constexpr std::int64_t kAllOnes32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMicroseconds = 1'000'000;

// The placeholder, as FFmpeg scales it from `time_scale` units a second.
std::int64_t ScaledPlaceholder(std::int64_t time_scale) {
  return av_rescale(kAllOnes32, kMicroseconds, time_scale);
}

TEST(StreamLengthPlaceholder, IsKnownAtTheTimeScalesMoviesHave) {
  for (const std::int64_t time_scale : {600, 1000, 44100, 90000, 1'000'000}) {
    EXPECT_TRUE(IsPlaceholderFileDuration(ScaledPlaceholder(time_scale))) << time_scale;
  }
}

TEST(StreamLengthPlaceholder, IsNoOrdinaryLength) {
  // Every duration below a minute or so is the placeholder scaled from some
  // time scale of hundreds of millions a second, which no movie has.
  for (const std::int64_t seconds : {1, 2, 8, 10, 30, 60, 90, 3600}) {
    EXPECT_FALSE(IsPlaceholderFileDuration(seconds * kMicroseconds)) << seconds;
  }
  EXPECT_FALSE(IsPlaceholderFileDuration(ScaledPlaceholder(1000) + 1));
}

}  // namespace
}  // namespace frame_tests
