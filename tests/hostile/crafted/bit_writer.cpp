/*
 * Packs bit fields into bytes, most significant bit first, and frames the result as H.264 NAL
 * units. Fields pass through a partial byte that joins the buffer once eight bits have gathered. A
 * payload is normally closed with TrailingBits, collected with Take, then wrapped by NalUnit or
 * AnnexBUnit.
 */
#include "bit_writer.h"

#include <bit>

namespace crafted {

namespace {

constexpr std::uint8_t kEmulationPrevention = 0x03;
// Two zeros followed by a byte at or below this would read as a start code.
constexpr std::uint8_t kLargestEscapedByte = 0x03;

}  // namespace

void BitWriter::Bits(std::uint32_t value, int width) {
  for (int bit = width - 1; bit >= 0; --bit) {
    partial_ = static_cast<std::uint8_t>(partial_ << 1 | ((value >> bit) & 1));
    if (++partial_bits_ == 8) {
      bytes_.push_back(partial_);
      partial_ = 0;
      partial_bits_ = 0;
    }
  }
}

void BitWriter::UnsignedGolomb(std::uint32_t value) {
  const std::uint64_t coded = std::uint64_t{value} + 1;
  // The code is one fewer zeros than the length of value + 1, then value + 1 itself: 4 becomes 5,
  // binary 101, written as 00101.
  const int length = std::bit_width(coded);
  Bits(0, length - 1);
  // Up to 33 bits: the top one apart.
  if (length > 32) {
    Bits(1, 1);
    Bits(static_cast<std::uint32_t>(coded), 32);
  } else {
    Bits(static_cast<std::uint32_t>(coded), length);
  }
}

void BitWriter::SignedGolomb(std::int32_t value) {
  const std::int64_t wide = value;
  // Positive values take the odd codes, the others the even ones: 1, -1, 2 map to 1, 2, 3.
  UnsignedGolomb(static_cast<std::uint32_t>(wide > 0 ? 2 * wide - 1 : -2 * wide));
}

void BitWriter::TrailingBits() {
  // On a byte boundary this still adds a whole byte, 0x80.
  Bits(1, 1);
  while (partial_bits_ != 0) {
    Bits(0, 1);
  }
}

ByteString BitWriter::Take() {
  ByteString taken = std::move(bytes_);
  if (partial_bits_ != 0) {
    taken.push_back(static_cast<std::uint8_t>(partial_ << (8 - partial_bits_)));
  }
  bytes_.clear();
  partial_ = 0;
  partial_bits_ = 0;
  return taken;
}

ByteString NalUnit(int nal_ref_idc, int nal_unit_type, const ByteString& payload) {
  ByteString unit = {static_cast<std::uint8_t>(nal_ref_idc << 5 | nal_unit_type)};
  unit.reserve(unit.size() + payload.size() + payload.size() / 64);
  int zeros = 0;
  for (const std::uint8_t byte : payload) {
    if (zeros >= 2 && byte <= kLargestEscapedByte) {
      unit.push_back(kEmulationPrevention);
      // The inserted byte breaks the run, so four zeros become 00 00 03 00 00.
      zeros = 0;
    }
    unit.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return unit;
}

ByteString AnnexBUnit(int nal_ref_idc, int nal_unit_type, const ByteString& payload) {
  ByteString unit = {0, 0, 0, 1};
  const ByteString body = NalUnit(nal_ref_idc, nal_unit_type, payload);
  unit.insert(unit.end(), body.begin(), body.end());
  return unit;
}

}  // namespace crafted
