// Bytes kept in memory until the whole file is made.
#pragma once

#include <new>
#include <vector>

#include "gdiplus/byte_sink.h"

namespace platform::gdiplus {

// Takes every byte it is given; OutOfMemory, keeping what it had, when
// there is no room for more. Never throws: encoders call it from C.
class MemorySink final : public ByteSink {
 public:
  Status Write(const BYTE* data, std::size_t size) override {
    try {
      bytes_.insert(bytes_.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    }
    return Ok;
  }

  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace platform::gdiplus
