#include "app/parse_clock_time.h"

#include "app/read_decimal.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr int kMostFields = 3;  // hours, minutes, seconds
constexpr std::int64_t kSixty = 60;
constexpr std::size_t kMostLaterFieldDigits = 2;

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// A field's digits as a number; nullopt for an empty field, a character
// other than a digit, or more digits than allowed.
std::optional<std::int64_t> ReadField(std::u16string_view field, std::size_t mostDigits) {
  if (field.empty() || field.size() > mostDigits) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char16_t c : field) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

std::optional<double> ParseClockTime(LPCWSTR text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  std::u16string_view rest(text);
  // The fraction belongs to the last field: everything after the point.
  std::u16string_view fraction;
  const std::size_t point = rest.find(u'.');
  if (point != std::u16string_view::npos) {
    fraction = rest.substr(point + 1);
    rest = rest.substr(0, point);
    if (fraction.empty() || fraction.size() > kMostFractionDigits ||
        !ReadField(fraction, kMostFractionDigits)) {
      return std::nullopt;  // a second point, a colon after it, or no digits
    }
  }
  std::int64_t total = 0;
  for (int count = 0;; ++count) {
    if (count == kMostFields) {
      return std::nullopt;
    }
    const std::size_t colon = rest.find(u':');
    const std::optional<std::int64_t> field = ReadField(
        rest.substr(0, colon), count == 0 ? kMostFirstFieldDigits : kMostLaterFieldDigits);
    if (!field || (count > 0 && *field >= kSixty)) {
      return std::nullopt;
    }
    // Each later field is below 60, so a total within bounds stays small
    // enough to multiply.
    total = total * kSixty + *field;
    if (total > kLargestSeconds) {
      return std::nullopt;
    }
    if (colon == std::u16string_view::npos) {
      break;
    }
    rest = rest.substr(colon + 1);
  }
  if (total == kLargestSeconds && fraction.find_first_not_of(u'0') != std::u16string_view::npos) {
    return std::nullopt;
  }
  Decimal decimal{static_cast<DecimalDigits>(total), 0};
  for (const char16_t c : fraction) {
    decimal.digits = decimal.digits * 10 + static_cast<unsigned>(c - u'0');
    ++decimal.places;
  }
  const double seconds = DoubleAtOrAbove(decimal);
  return seconds;
}
