// Writing the bit fields of coded video: fixed-width fields, exp-Golomb
// codes, and the framing of a NAL unit around its payload.
#pragma once

#include <cstdint>
#include <vector>

namespace crafted {

using ByteString = std::vector<std::uint8_t>;

// Collects bits most significant first. Never fails; the caller keeps the
// widths within what the format allows.
class BitWriter {
 public:
  // The low `width` bits of value (width at most 32).
  void Bits(std::uint32_t value, int width);
  void Flag(bool value) { Bits(value ? 1 : 0, 1); }
  // Unsigned exp-Golomb, ue(v).
  void UnsignedGolomb(std::uint32_t value);
  // Signed exp-Golomb, se(v).
  void SignedGolomb(std::int32_t value);
  // A stop bit and zeros up to the next byte boundary (rbsp_trailing_bits).
  void TrailingBits();
  // The bytes written so far; the last byte is zero-padded when the bits
  // do not fill it.
  ByteString Take();

 private:
  ByteString bytes_;
  std::uint8_t partial_ = 0;
  int partial_bits_ = 0;
};

// A NAL unit: the one-byte header, and the payload with emulation-prevention
// bytes inserted wherever two zero bytes would be followed by a byte of 3 or
// less. The payload ends in trailing bits, so never in a zero byte.
ByteString NalUnit(int nal_ref_idc, int nal_unit_type, const ByteString& payload);

// The same unit behind a four-byte Annex B start code.
ByteString AnnexBUnit(int nal_ref_idc, int nal_unit_type, const ByteString& payload);

}  // namespace crafted
