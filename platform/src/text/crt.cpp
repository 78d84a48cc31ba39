/*
 * Parses decimal text, and compares and measures null-terminated wide strings one code unit at a
 * time. Pointers are not checked for null.
 */
#include "platform/crt.h"

namespace crt {

namespace {

bool IsSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Stops at the first character that is not a digit; text without digits gives 0, and "4294967295"
// wraps to -1.
LONG atol(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (IsSpace(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Unsigned arithmetic wraps modulo 2^32, as the platform's 32-bit long does.
  std::uint32_t total = 0;
  while (IsDigit(*p)) {
    total = total * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (negative) {
    total = 0u - total;
  }
  return static_cast<LONG>(total);
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a != u'\0' && *a == *b) {
    ++a;
    ++b;
  }
  // The sign gives the order: "a" against "ab" ends as 0 - 98 = -98.
  return static_cast<int>(*a) - static_cast<int>(*b);
}

std::size_t wcslen(const WCHAR* text) {
  const WCHAR* end = text;
  while (*end != u'\0') {
    ++end;
  }
  return static_cast<std::size_t>(end - text);
}

}  // namespace crt
