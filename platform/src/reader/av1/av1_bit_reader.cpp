/*
 * Walks a bit position through the bytes; a read that would overrun consumes nothing and fails
 * every later read too.
 */
#include "reader/av1/av1_bit_reader.h"

namespace platform::reader {

namespace {

constexpr int kMaxBitsPerRead = 32;
constexpr int kMaxUvlcZeros = 32;

}  // namespace

std::uint32_t Av1BitReader::Bits(int count) {
  if (failed_ || count < 0 || count > kMaxBitsPerRead ||
      static_cast<std::size_t>(count) > size_ * 8 - position_) {
    failed_ = true;
    return 0;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t byte = data_[position_ / 8];
    value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
    ++position_;
  }
  return value;
}

std::uint32_t Av1BitReader::Uvlc() {
  int zeros = 0;
  while (!Flag()) {
    if (failed_ || ++zeros >= kMaxUvlcZeros) {
      failed_ = true;
      return 0;
    }
  }
  // The bits 00101 count two zeros, then Bits(2) reads 1, and 1 + 3 gives 4.
  return Bits(zeros) + ((std::uint32_t{1} << zeros) - 1);
}

}  // namespace platform::reader
