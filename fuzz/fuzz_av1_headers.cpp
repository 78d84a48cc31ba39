// Arbitrary bytes through the AV1 header reader the frame engine runs on
// every AV1 packet before the target: extradata, then temporal units read
// in order through one state, as a search reads a stream.
#include <cstddef>
#include <cstdint>

#include "reader/av1/av1_withholding.h"

namespace {

// The first byte is the extradata's length; each unit after it is preceded
// by one byte of its length.
constexpr std::size_t kLengthBytes = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kLengthBytes) {
    return 0;
  }
  std::size_t extradata_size = data[0];
  data += kLengthBytes;
  size -= kLengthBytes;
  extradata_size = extradata_size < size ? extradata_size : size;
  platform::reader::Av1State state;
  state.TakeExtradata(data, extradata_size);
  data += extradata_size;
  size -= extradata_size;
  while (size >= kLengthBytes) {
    std::size_t unit_size = data[0];
    data += kLengthBytes;
    size -= kLengthBytes;
    unit_size = unit_size < size ? unit_size : size;
    platform::reader::IsWithholdable(data, unit_size, state);
    data += unit_size;
    size -= unit_size;
  }
  return 0;
}
