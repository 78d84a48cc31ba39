/*
 * Reads a TIME as either a percentage or a clock time, and turns it into seconds once the video's
 * length is known. A trailing '%' alone decides which: ReadPercentage handles that form,
 * ParseClockTime the other. When ParseClockTime refuses, ClockProblem goes over the same text
 * again only to find the reason. ResolveShotTime is a separate step because parsing needs no
 * video.
 */
#include "app/parse_shot_time.h"

#include <cstddef>
#include <string>

#include "app/parse_clock_time.h"

namespace {

constexpr double kWholeLength = 100;
constexpr int kMostColons = 2;  // HH:MM:SS
constexpr int kSixty = 60;
constexpr std::size_t kMostPercentDigits = 12;  // beyond any share worth giving

bool IsDigit(WCHAR c) {
  return c >= u'0' && c <= u'9';
}

// A percentage without its '%': digits, then optionally '.' and digits.
std::optional<double> ReadPercentage(const std::u16string& number) {
  // The empty test must come first, since front() and back() need a character. Requiring a digit
  // at both ends refuses ".5" and "5."; the size limit counts the point as well.
  if (number.empty() || number.size() > kMostPercentDigits || !IsDigit(number.front()) ||
      !IsDigit(number.back())) {
    return std::nullopt;
  }
  double whole = 0;
  double fraction = 0;
  double scale = 1;
  bool after_point = false;
  for (const char16_t c : number) {
    // A second point fails this test and is no digit either, so it ends in the refusal below. For
    // "12.5", whole reaches 12, scale drops to 0.1 and fraction becomes 0.5.
    if (c == u'.' && !after_point) {
      after_point = true;
    } else if (IsDigit(c)) {
      const int digit = c - u'0';
      if (after_point) {
        scale /= 10;
        fraction += digit * scale;
      } else {
        whole = whole * 10 + digit;
      }
    } else {
      return std::nullopt;
    }
  }
  return whole + fraction;
}

// Why a clock time was refused, from its characters alone.
const char* ClockProblem(const std::u16string& text) {
  if (text.empty()) {
    return "it is empty; give seconds, [[HH:]MM:]SS or a percentage such as 10%";
  }
  if (text.front() == u'-') {
    return "a time cannot be negative: it counts from the start of the video";
  }
  if (text.find_first_of(u".,") != std::u16string::npos) {
    return "whole seconds only, without a fraction (a percentage may have one: 12.5%)";
  }
  int colons = 0;
  // The ends are checked here, for ":30" or "5:"; the loop adds neighbouring colons, as in "1::2".
  bool empty_field = text.front() == u':' || text.back() == u':';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u':') {
      ++colons;
      empty_field = empty_field || (i + 1 < text.size() && text[i + 1] == u':');
    } else if (!IsDigit(c)) {
      return "not a time: give seconds, [[HH:]MM:]SS or a percentage such as 10%";
    }
  }
  if (colons > kMostColons) {
    return "too many fields: at most HH:MM:SS";
  }
  if (empty_field) {
    return "a field between colons is empty";
  }
  // Digits and colons in up to three fields: a later field over 59, or a
  // total past what a time may be.
  std::size_t start = text.find(u':');
  while (start != std::u16string::npos) {
    const std::size_t end = text.find(u':', start + 1);
    const std::u16string field =
        text.substr(start + 1, end == std::u16string::npos ? end : end - start - 1);
    // Empty fields were refused above and longer ones stop at the size test, so stoi only sees one
    // or two digits and cannot throw.
    if (field.size() > 2 || std::stoi(std::string(field.begin(), field.end())) >= kSixty) {
      return "minutes and seconds after the first field go from 00 to 59";
    }
    start = end;
  }
  // Only the total is left to blame: 596523:14:08 comes to 2147483648 seconds, one more than a
  // LONG holds.
  return "too large: at most 2147483647 seconds";
}

}  // namespace

ParsedShotTime ParseShotTime(LPCWSTR text) {
  if (text == nullptr) {
    return {std::nullopt, "it is missing"};
  }
  const std::u16string whole(text);
  if (!whole.empty() && whole.back() == u'%') {
    const std::optional<double> share = ReadPercentage(whole.substr(0, whole.size() - 1));
    if (!share) {
      return {std::nullopt,
              "a percentage is digits, with a fraction if need be, then '%': 10%, 12.5%"};
    }
    if (*share > kWholeLength) {
      return {std::nullopt, "a percentage goes from 0% to 100%"};
    }
    return {ShotTime{ShotTime::Kind::kPercent, *share}, nullptr};
  }
  const std::optional<LONG> seconds = ParseClockTime(text);
  if (!seconds) {
    return {std::nullopt, ClockProblem(whole)};
  }
  // A double holds every LONG exactly, so whole seconds lose nothing here.
  return {ShotTime{ShotTime::Kind::kSeconds, static_cast<double>(*seconds)}, nullptr};
}

std::optional<double> ResolveShotTime(const ShotTime& time, double length) {
  if (time.kind == ShotTime::Kind::kSeconds) {
    return time.value;
  }
  // Written as a negation so that a NaN length counts as unknown too. With a length of 480, 25%
  // gives 120 seconds.
  if (!(length > 0)) {
    return std::nullopt;
  }
  return length * time.value / kWholeLength;
}
