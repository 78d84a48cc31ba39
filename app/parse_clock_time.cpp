#include "app/parse_clock_time.h"

#include <cstdint>
#include <limits>

namespace {

constexpr int kMostFields = 3;  // hours, minutes, seconds
constexpr std::int64_t kSixty = 60;
constexpr std::int64_t kLargestTotal = std::numeric_limits<LONG>::max();

// Reads the digits of one field starting at *cursor, up to a ':' or the end,
// and leaves *cursor on that character. nullopt for an empty field, a
// character other than a digit, or a value beyond `limit`.
std::optional<std::int64_t> ReadField(LPCWSTR* cursor, std::int64_t limit) {
  std::int64_t value = 0;
  LPCWSTR start = *cursor;
  for (; **cursor != u'\0' && **cursor != u':'; ++*cursor) {
    const WCHAR c = **cursor;
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    value = value * 10 + (c - u'0');
    if (value > limit) {
      return std::nullopt;  // stops before the value can grow without bound
    }
  }
  if (*cursor == start) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<LONG> ParseClockTime(LPCWSTR text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  std::int64_t fields[kMostFields] = {};
  int count = 0;
  LPCWSTR cursor = text;
  while (true) {
    if (count == kMostFields) {
      return std::nullopt;
    }
    const std::optional<std::int64_t> field =
        ReadField(&cursor, count == 0 ? kLargestTotal : kSixty - 1);
    if (!field) {
      return std::nullopt;
    }
    fields[count++] = *field;
    if (*cursor == u'\0') {
      break;
    }
    ++cursor;  // past the ':'
  }
  // Each later field is below 60, so the first one decides the total's size.
  std::int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    total = total * kSixty + fields[i];
    if (total > kLargestTotal) {
      return std::nullopt;
    }
  }
  return static_cast<LONG>(total);
}
