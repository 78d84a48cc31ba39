// The TIME argument of stillgrab-shot as a clock reads it.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/types.h"

// The longest fraction of a second read: nanoseconds, finer than any frame.
inline constexpr std::size_t kMostFractionDigits = 9;
// The largest time, in seconds: the largest that stillgrab itself takes.
inline constexpr LONG kLargestSeconds = 2147483647;
// As many as kLargestSeconds has.
inline constexpr std::size_t kMostFirstFieldDigits = 10;

// Seconds from "SS", "MM:SS" or "HH:MM:SS", the last field optionally with a
// fraction: '.' and 1 to kMostFractionDigits digits ("1.5", "01:02.5",
// "00:01:02.500"). Each field is ASCII digits and nothing else: no sign,
// blank, comma or other digit. The first field has at most
// kMostFirstFieldDigits digits and may be as large as the total allows; a
// field after it has one or two digits and is below 60. nullopt for anything else, and for a total
// beyond kLargestSeconds. The value is the nearest double to the decimal written.
std::optional<double> ParseClockTime(LPCWSTR text);
