#include "app/read_decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Wide = DecimalDigits;

constexpr int kSignificandBits = std::numeric_limits<double>::digits;  // 53

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The length of the run of digits at the start of text.
std::size_t DigitRun(std::u16string_view text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) {
    ++count;
  }
  return count;
}

Wide PowerOfTen(int places) {
  Wide power = 1;
  for (int i = 0; i < places; ++i) {
    power *= 10;
  }
  return power;
}

// The sign of value − decimal, exactly, for a finite value of at least 0:
// value = m·2^e with m a whole number below 2^53, so the test is
// m·10^p against digits·2^−e (or m·2^e·10^p against digits), each of which
// fits 128 bits for the decimals read here.
int Compare(double value, const Decimal& decimal) {
  if (value == 0) {
    return decimal.digits == 0 ? 0 : -1;
  }
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  const auto significand = static_cast<Wide>(std::ldexp(fraction, kSignificandBits));
  exponent -= kSignificandBits;
  Wide left = significand * PowerOfTen(decimal.places);
  Wide right = decimal.digits;
  if (exponent >= 0) {
    left <<= exponent;
  } else {
    right <<= -exponent;
  }
  return left < right ? -1 : (left > right ? 1 : 0);
}

}  // namespace

std::optional<Decimal> ReadDecimal(std::u16string_view text, std::size_t mostWholeDigits,
                                   std::size_t mostFractionDigits) {
  const std::size_t whole = DigitRun(text);
  if (whole == 0 || whole > mostWholeDigits) {
    return std::nullopt;
  }
  std::size_t fraction = 0;
  if (whole < text.size() && text[whole] == u'.') {
    fraction = DigitRun(text.substr(whole + 1));
    if (fraction == 0 || fraction > mostFractionDigits) {
      return std::nullopt;
    }
  }
  const std::size_t end = fraction == 0 ? whole : whole + 1 + fraction;
  if (end != text.size()) {
    return std::nullopt;
  }
  Decimal decimal;
  for (const char16_t c : text) {
    if (c != u'.') {
      decimal.digits = decimal.digits * 10 + static_cast<unsigned>(c - u'0');
    }
  }
  decimal.places = static_cast<int>(fraction);
  return decimal;
}

bool AtMost(const Decimal& decimal, unsigned long long limit) {
  return decimal.digits <= Wide{limit} * PowerOfTen(decimal.places);
}

double NearestDouble(const Decimal& decimal) {
  // Written out again as text, which from_chars rounds to the nearest double
  // whatever the locale.
  std::string text;
  for (Wide rest = decimal.digits;
       rest != 0 || text.size() <= static_cast<std::size_t>(decimal.places); rest /= 10) {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
  }
  if (decimal.places > 0) {
    text.insert(text.end() - decimal.places, '.');
  }
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double DoubleAtOrAbove(const Decimal& decimal) {
  double value = NearestDouble(decimal);
  if (Compare(value, decimal) < 0) {
    value = std::nextafter(value, std::numeric_limits<double>::infinity());
  }
  return value;
}
