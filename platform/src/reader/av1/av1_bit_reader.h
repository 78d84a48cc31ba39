// Reading AV1 header fields bit by bit from bytes of unknown origin: a read
// past the end gives zeros and marks the reader failed, so a header reader
// can read straight through and check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::reader {

class Av1BitReader {
 public:
  // Reads from the `size` bytes at `data`, which must outlive the reader.
  Av1BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next `count` bits (at most 32), most significant first; 0 and failed
  // when fewer remain.
  std::uint32_t Bits(int count);
  bool Flag() { return Bits(1) != 0; }

  // A variable-length code: leading zeros, a one, as many bits again.
  // Thirty-two or more zeros are taken as malformed (decoders disagree on
  // them) and fail the reader.
  std::uint32_t Uvlc();

  // Whether every read so far stayed within the bytes and was well formed.
  bool ok() const { return !failed_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;  // in bits
  bool failed_ = false;
};

}  // namespace platform::reader
