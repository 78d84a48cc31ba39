/*
 * Turns bytes into padded base64 text by packing up to three bytes at a time into 24 bits and
 * cutting those into four 6-bit indexes into the alphabet.
 */
#include "app/base64.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupBytes = 3;
constexpr std::size_t kGroupCharacters = 4;
constexpr int kBitsPerCharacter = 6;
constexpr std::uint32_t kCharacterMask = 0x3F;

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + kGroupBytes - 1) / kGroupBytes * kGroupCharacters);
  for (std::size_t at = 0; at < bytes.size(); at += kGroupBytes) {
    const std::size_t present = std::min(kGroupBytes, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < kGroupBytes; ++k) {
      // The cast keeps a byte of 0x80 or more from sign-extending over the bytes before it.
      group = (group << 8) | (k < present ? static_cast<unsigned char>(bytes[at + k]) : 0u);
    }
    // present bytes fill present + 1 characters; '=' stands for the rest.
    for (std::size_t k = 0; k < kGroupCharacters; ++k) {
      const int shift = kBitsPerCharacter * static_cast<int>(kGroupCharacters - 1 - k);
      // The single byte 0x4D gives the group 0x4D0000, indexes 19 and 16, and so "TQ==".
      text += k <= present ? kAlphabet[(group >> shift) & kCharacterMask] : '=';
    }
  }
  return text;
}
