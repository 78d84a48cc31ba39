// A decimal number as the TIME argument writes one, and the double that
// stands for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Wide enough for every digit of a TIME, with room to scale it exactly.
__extension__ typedef unsigned __int128 DecimalDigits;

// value = digits / 10^places, exactly.
struct Decimal {
  DecimalDigits digits = 0;
  int places = 0;
};

// The largest count of digits a Decimal holds: 10^36 < 2^127.
inline constexpr std::size_t kMostDecimalDigits = 36;

// `text` when it is one or more ASCII digits (at most mostWholeDigits),
// optionally followed by '.' and one or more digits (at most
// mostFractionDigits); nullopt for anything else: no sign, blank, exponent,
// other digit or missing digits on either side of the point. The two bounds
// together are at most kMostDecimalDigits.
std::optional<Decimal> ReadDecimal(std::u16string_view text, std::size_t mostWholeDigits,
                                   std::size_t mostFractionDigits);

// Whether the decimal is at most `limit`.
bool AtMost(const Decimal& decimal, unsigned long long limit);

// The double nearest the decimal.
double NearestDouble(const Decimal& decimal);

// The smallest double not below the decimal. A time is taken at or before
// the seconds given, so the decimal's nearest double, when it falls just
// below a frame that starts at the very instant written (3.96 s at 25
// frames a second), would show the frame before it.
double DoubleAtOrAbove(const Decimal& decimal);
