#include "app/valid_utf8.h"

#include <cstddef>

namespace {

// The range a sequence's second byte must fall in, by its first byte; the
// later bytes are any continuation byte (0x80 to 0xBF). This is what rules
// out overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
  unsigned char first_low;
  unsigned char first_high;
  int length;
  unsigned char second_low;
  unsigned char second_high;
};

constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool IsContinuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const Lead* lead = nullptr;
    for (const Lead& candidate : kLeads) {
      if (first >= candidate.first_low && first <= candidate.first_high) {
        lead = &candidate;
      }
    }
    if (lead == nullptr || bytes.size() - i < static_cast<std::size_t>(lead->length)) {
      return false;
    }
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lead->second_low || second > lead->second_high) {
      return false;
    }
    for (int k = 2; k < lead->length; ++k) {
      if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) {
        return false;
      }
    }
    i += lead->length;
  }
  return true;
}
