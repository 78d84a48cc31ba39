#include "app/parse_shot_time.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "app/parse_clock_time.h"
#include "app/read_decimal.h"

namespace {

using Text = std::u16string_view;

constexpr unsigned kWholeLength = 100;
// Units in the last place by which a stream's start plus its length can
// round short of the length.
constexpr int kEndRoundingUlps = 4;
constexpr int kMostColons = 2;                    // HH:MM:SS
constexpr std::size_t kMostPercentDigits = 12;    // beyond any share worth giving
constexpr std::size_t kMostUnitWholeDigits = 16;  // 2147483647 s in microseconds
constexpr std::size_t kMostLaterFieldDigits = 2;
constexpr int kSixty = 60;

struct Unit {
  Text suffix;
  int places;  // of a second: one is 10^-places s
};
// Longest first, so that "ms" is not taken for "s".
constexpr Unit kUnits[] = {{u"ms", 3}, {u"us", 6}, {u"s", 0}};

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool EndsWith(Text text, Text suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

ParsedShotTime Refuse(const char* problem) {
  return {std::nullopt, problem};
}

ParsedShotTime ParsePercentage(Text number) {
  const std::optional<Decimal> share =
      number.size() > kMostPercentDigits
          ? std::nullopt
          : ReadDecimal(number, kMostPercentDigits, kMostFractionDigits);
  if (!share) {
    return Refuse("a percentage is digits, with a fraction if need be, then '%': 10%, 12.5%");
  }
  if (!AtMost(*share, kWholeLength)) {
    return Refuse("a percentage goes from 0% to 100%");
  }
  return {ShotTime{ShotTime::Kind::kPercent, NearestDouble(*share)}, nullptr};
}

ParsedShotTime ParseWithUnit(Text number, int unitPlaces) {
  std::optional<Decimal> count = ReadDecimal(number, kMostUnitWholeDigits, kMostFractionDigits);
  if (!count) {
    return Refuse(
        "seconds with a unit are digits, with a fraction if need be, then s, ms or us: 90s, "
        "1500ms");
  }
  count->places += unitPlaces;  // in seconds
  if (!AtMost(*count, kLargestSeconds)) {
    return Refuse("too large: at most 2147483647 seconds");
  }
  return {ShotTime{ShotTime::Kind::kSeconds, DoubleAtOrAbove(*count)}, nullptr};
}

// Why a clock time was refused, from its characters alone.
const char* ClockProblem(Text text) {
  if (text.empty()) {
    return "it is empty; give seconds (90, 1.5), [[HH:]MM:]SS[.fraction] or a percentage such as "
           "10%";
  }
  if (text.front() == u'-') {
    return "a time cannot be negative: it counts from the start of the video";
  }
  if (text.find(u',') != Text::npos) {
    return "a fraction is written with '.', as in 1.5";
  }
  for (const char16_t c : text) {
    if (!IsDigit(c) && c != u':' && c != u'.') {
      return "not a time: give seconds (90, 1.5), [[HH:]MM:]SS[.fraction] or a percentage such "
             "as 10%";
    }
  }
  const std::size_t point = text.find(u'.');
  Text fields = text;
  if (point != Text::npos) {
    const Text fraction = text.substr(point + 1);
    if (fraction.find_first_of(u":.") != Text::npos) {
      return "a fraction comes once, after the last field: 1.5, 01:02.5";
    }
    if (fraction.empty() || point == 0 || !IsDigit(text[point - 1])) {
      return "a fraction is '.' between digits: 1.5, 01:02.5";
    }
    if (fraction.size() > kMostFractionDigits) {
      return "at most 9 digits after the point";
    }
    fields = text.substr(0, point);
  }
  if (std::count(fields.begin(), fields.end(), u':') > kMostColons) {
    return "too many fields: at most HH:MM:SS";
  }
  if (fields.front() == u':' || fields.back() == u':' || fields.find(u"::") != Text::npos) {
    return "a field between colons is empty";
  }
  // Digits and colons in up to three fields: a later field of more than two
  // digits or over 59, or a total past what a time may be.
  for (std::size_t colon = fields.find(u':'); colon != Text::npos;) {
    const std::size_t next = fields.find(u':', colon + 1);
    const Text field = fields.substr(colon + 1, next == Text::npos ? next : next - colon - 1);
    int value = 0;
    for (const char16_t c : field) {
      value = value * 10 + (c - u'0');
    }
    if (field.size() > kMostLaterFieldDigits || value >= kSixty) {
      return "minutes and seconds after the first field go from 00 to 59";
    }
    colon = next;
  }
  if (fields.substr(0, fields.find(u':')).size() > kMostFirstFieldDigits) {
    return "too many digits: at most 10 before the first colon";
  }
  return "too large: at most 2147483647 seconds";
}

}  // namespace

ParsedShotTime ParseShotTime(LPCWSTR text) {
  if (text == nullptr) {
    return Refuse("it is missing");
  }
  const Text whole(text);
  if (whole.size() > kLongestShotTime) {
    return Refuse(
        "too long for a time: give seconds (90, 1.5), [[HH:]MM:]SS[.fraction] or a "
        "percentage such as 10%");
  }
  if (EndsWith(whole, u"%")) {
    return ParsePercentage(whole.substr(0, whole.size() - 1));
  }
  for (const Unit& unit : kUnits) {
    if (EndsWith(whole, unit.suffix) && whole.size() > unit.suffix.size() &&
        IsDigit(whole[whole.size() - unit.suffix.size() - 1])) {
      return ParseWithUnit(whole.substr(0, whole.size() - unit.suffix.size()), unit.places);
    }
  }
  const std::optional<double> seconds = ParseClockTime(text);
  if (!seconds) {
    return Refuse(ClockProblem(whole));
  }
  return {ShotTime{ShotTime::Kind::kSeconds, *seconds}, nullptr};
}

std::optional<double> ResolveShotTime(const ShotTime& time, double length, double start) {
  if (time.kind == ShotTime::Kind::kSeconds) {
    return time.value;
  }
  if (!(length > 0)) {
    return std::nullopt;
  }
  const double seconds = start + length * time.value / static_cast<double>(kWholeLength);
  if (time.value < kWholeLength) {
    return seconds;
  }
  // The whole length ends where the last frame stops being shown, and the
  // sum with the start may round to a hair before that, where the last frame
  // is still on screen: the end is taken no shorter than the length, which
  // a unit or two in the last place gives, far less than any time base's
  // tick.
  double end = seconds;
  for (int step = 0; step < kEndRoundingUlps && end - start < length; ++step) {
    end = std::nextafter(end, std::numeric_limits<double>::infinity());
  }
  return end;
}
