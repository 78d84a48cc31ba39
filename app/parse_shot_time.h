// The TIME argument of stillgrab-shot: a clock time or a share of the
// video's length, and what is wrong with a TIME that is neither.
#pragma once

#include <optional>

#include "platform/types.h"

struct ShotTime {
  enum class Kind { kSeconds, kPercent };
  Kind kind = Kind::kSeconds;
  double value = 0;  // whole seconds, or a percentage from 0 to 100
};

struct ParsedShotTime {
  std::optional<ShotTime> time;
  // Why there is none: a phrase without line end, naming what to give instead.
  const char* problem = nullptr;
};

// Whole seconds or [[HH:]MM:]SS as ParseClockTime reads them, or a
// percentage of the length: one or more ASCII digits, an optional fraction
// of '.' and digits, then '%', from 0% to 100%. Anything else is refused
// with the reason.
ParsedShotTime ParseShotTime(LPCWSTR text);

// The seconds a time stands for in a video of `length` seconds (0 when the
// length is not known): nullopt for a percentage of an unknown length.
std::optional<double> ResolveShotTime(const ShotTime& time, double length);
