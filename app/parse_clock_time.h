// The TIME argument of stillgrab-shot.
#pragma once

#include <optional>

#include "platform/types.h"

// Whole seconds from "SS", "MM:SS" or "HH:MM:SS". Each field is one or more
// ASCII digits and nothing else: no sign, blank, fraction or other digit.
// The first field may be as large as the total allows; a field after it is
// below 60. nullopt for anything else, and for a total beyond the largest
// LONG, so that the result is always a time that stillgrab itself could be
// given.
std::optional<LONG> ParseClockTime(LPCWSTR text);
