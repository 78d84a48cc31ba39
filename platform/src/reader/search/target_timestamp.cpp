#include "reader/search/target_timestamp.h"

#include <cmath>
#include <limits>

namespace platform::reader {

namespace {

// 128 bits hold every product below without overflow.
__extension__ typedef __int128 Wide;

constexpr std::int64_t kMinTimestamp = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTimestamp = std::numeric_limits<std::int64_t>::max();
// Bits in a double's significand: seconds = significand × 2^exponent exactly.
constexpr int kSignificandBits = 53;
constexpr int kWideBits = 127;

bool IsUsable(AVRational time_base) {
  return time_base.num > 0 && time_base.den > 0;
}

// Whether a (in its time base) comes before b (in its own), exactly.
bool IsEarlier(const StreamTime& a, const StreamTime& b) {
  return Wide{a.timestamp} * a.time_base.num * b.time_base.den <
         Wide{b.timestamp} * b.time_base.num * a.time_base.den;
}

// FFmpeg keeps the file's start in microseconds, rounded from the start of
// the stream that gave it; that stream's own start is the exact value.
bool GaveTheFileStart(const AVStream& stream, std::int64_t file_start) {
  return stream.start_time != AV_NOPTS_VALUE && IsUsable(stream.time_base) &&
         av_rescale_q(stream.start_time, stream.time_base, AV_TIME_BASE_Q) == file_start;
}

// Exact test of t × time_base <= start + seconds, in integers:
// (t·n·s_d − s·s_n·d) / (d·s_d) <= m·2^e, with seconds = m·2^e.
class AtOrBefore {
 public:
  AtOrBefore(const StreamTime& start, double seconds, AVRational time_base)
      : start_(start), time_base_(time_base) {
    int exponent = 0;
    const double fraction = std::frexp(seconds, &exponent);
    const auto significand = static_cast<std::int64_t>(std::ldexp(fraction, kSignificandBits));
    exponent -= kSignificandBits;
    // seconds <= kMaxSeekSeconds < 2^53 keeps the exponent negative; the
    // limit is an integer, so flooring the right side keeps the test exact.
    const Wide scaled = Wide{significand} * time_base.den * start.time_base.den;
    limit_ = -exponent >= kWideBits ? 0 : scaled >> -exponent;
    start_term_ = Wide{start.timestamp} * start.time_base.num * time_base.den;
  }

  bool operator()(std::int64_t timestamp) const {
    return Wide{timestamp} * time_base_.num * start_.time_base.den - start_term_ <= limit_;
  }

 private:
  StreamTime start_;
  AVRational time_base_;
  Wide start_term_ = 0;
  Wide limit_ = 0;
};

std::int64_t Clamp(Wide value) {
  if (value < kMinTimestamp) {
    return kMinTimestamp;
  }
  if (value > kMaxTimestamp) {
    return kMaxTimestamp;
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t Estimate(const StreamTime& start, double seconds, AVRational time_base) {
  const long double start_seconds =
      static_cast<long double>(start.timestamp) * start.time_base.num / start.time_base.den;
  const long double ticks = std::floor((start_seconds + seconds) * time_base.den / time_base.num);
  if (!(ticks > static_cast<long double>(kMinTimestamp))) {
    return kMinTimestamp;
  }
  if (!(ticks < static_cast<long double>(kMaxTimestamp))) {
    return kMaxTimestamp;
  }
  return static_cast<std::int64_t>(ticks);
}

}  // namespace

StreamTime StartOfFile(const AVFormatContext& file) {
  if (file.start_time == AV_NOPTS_VALUE) {
    return {0, AV_TIME_BASE_Q};
  }
  // Streams whose starts differ by less than a microsecond round alike; the
  // earliest of them is taken, as it is the one a player's clock starts on.
  bool found = false;
  StreamTime earliest;
  for (unsigned i = 0; i < file.nb_streams; ++i) {
    const AVStream& stream = *file.streams[i];
    if (!GaveTheFileStart(stream, file.start_time)) {
      continue;
    }
    const StreamTime candidate{stream.start_time, stream.time_base};
    if (!found || IsEarlier(candidate, earliest)) {
      earliest = candidate;
      found = true;
    }
  }
  if (found) {
    return earliest;
  }
  return {file.start_time, AV_TIME_BASE_Q};
}

std::int64_t LastTimestampAtOrBefore(const StreamTime& start, double seconds,
                                     AVRational time_base) {
  const AtOrBefore at_or_before(start, seconds, time_base);
  // The estimate is off by a tick or two at most; widen a bracket around it
  // by doubling steps, then halve it. Every probe is exact.
  const std::int64_t guess = Estimate(start, seconds, time_base);
  Wide below;  // at or before the moment
  Wide above;  // after it
  if (at_or_before(guess)) {
    below = guess;
    for (Wide step = 1;; step *= 2) {
      above = below + step;
      if (above >= kMaxTimestamp) {
        if (at_or_before(kMaxTimestamp)) {
          return kMaxTimestamp;
        }
        above = kMaxTimestamp;
        break;
      }
      if (!at_or_before(static_cast<std::int64_t>(above))) {
        break;
      }
      below = above;
    }
  } else {
    above = guess;
    for (Wide step = 1;; step *= 2) {
      below = above - step;
      if (below <= kMinTimestamp) {
        if (!at_or_before(kMinTimestamp)) {
          return kMinTimestamp;
        }
        below = kMinTimestamp;
        break;
      }
      if (at_or_before(static_cast<std::int64_t>(below))) {
        break;
      }
      above = below;
    }
  }
  while (above - below > 1) {
    const Wide middle = below + (above - below) / 2;
    if (at_or_before(Clamp(middle))) {
      below = middle;
    } else {
      above = middle;
    }
  }
  return Clamp(below);
}

double SecondsAfterStart(const StreamTime& start, std::int64_t timestamp, AVRational time_base) {
  // (t·n·s_d − s·s_n·d) / (d·s_d), the difference taken exactly.
  const Wide difference = Wide{timestamp} * time_base.num * start.time_base.den -
                          Wide{start.timestamp} * start.time_base.num * time_base.den;
  if (difference <= 0) {
    return 0;
  }
  const Wide denominator = Wide{time_base.den} * start.time_base.den;
  const long double seconds =
      static_cast<long double>(difference) / static_cast<long double>(denominator);
  return seconds < kMaxSeekSeconds ? static_cast<double>(seconds) : kMaxSeekSeconds;
}

}  // namespace platform::reader
