/*
 * Builds hidden file names from a fixed prefix, random hex digits and a fixed suffix, and
 * recognises names of exactly that shape, both from the same constants.
 */
#include "gdiplus/temporary_name.h"

#include <sys/random.h>

#include <array>
#include <cstring>

namespace platform::gdiplus {

namespace {

constexpr std::size_t kRandomBytes = 8;
constexpr char kPrefix[] = ".imaging-";
constexpr char kSuffix[] = ".tmp";
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

bool RandomTemporaryName(std::string* name) {
  std::array<unsigned char, kRandomBytes> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return false;
  }
  *name = kPrefix;
  for (unsigned char byte : random) {
    // High half first: 0xA7 gives "a7".
    name->push_back(kHex[byte >> 4]);
    name->push_back(kHex[byte & 0x0F]);
  }
  *name += kSuffix;
  return true;
}

bool IsTemporaryName(const char* name) {
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  constexpr std::size_t kDigits = 2 * kRandomBytes;
  // The length, 9 + 16 + 4 = 29, is checked first, so the offsets below stay inside the name.
  if (std::strlen(name) != kPrefixLength + kDigits + sizeof kSuffix - 1 ||
      std::strncmp(name, kPrefix, kPrefixLength) != 0 ||
      std::strcmp(name + kPrefixLength + kDigits, kSuffix) != 0) {
    return false;
  }
  for (std::size_t i = kPrefixLength; i < kPrefixLength + kDigits; ++i) {
    // Upper-case digits are refused; strchr would also match a null, which the length check rules
    // out.
    if (std::strchr(kHex, name[i]) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::gdiplus
