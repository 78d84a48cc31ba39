// The TIME argument of stillgrab-shot: a clock time, seconds with a unit, or
// a share of the video's length, and what is wrong with a TIME that is none
// of them.
#pragma once

#include <optional>

#include "platform/types.h"

struct ShotTime {
  enum class Kind { kSeconds, kPercent };
  Kind kind = Kind::kSeconds;
  double value = 0;  // seconds, or a percentage from 0 to 100
};

struct ParsedShotTime {
  std::optional<ShotTime> time;
  // Why there is none: a phrase without line end, naming what to give instead.
  const char* problem = nullptr;
};

// The longest TIME read, in UTF-16 units: room for any form written out in
// full, such as "596523:14:07.123456789".
inline constexpr std::size_t kLongestShotTime = 32;

// One of:
// - seconds or [[HH:]MM:]SS, with a fraction if need be, as ParseClockTime
//   reads them ("90", "1.5", "01:02.5", "00:01:02.500");
// - seconds with ffmpeg's units: digits, an optional fraction, then "s",
//   "ms" or "us" ("90s", "1500ms");
// - a percentage of the length: digits, an optional fraction, then '%', from
//   0% to 100%.
// At most kLongestShotTime units, and at most 2147483647 seconds. Anything
// else is refused with the reason.
ParsedShotTime ParseShotTime(LPCWSTR text);

// The seconds from the start of the file a time stands for in a video of
// `length` seconds (0 when the length is not known) whose first frame is
// shown `start` seconds into the file: a percentage is of the video's own
// stretch, so 0% is its first frame. nullopt for a percentage of an unknown
// length.
std::optional<double> ResolveShotTime(const ShotTime& time, double length, double start = 0);
