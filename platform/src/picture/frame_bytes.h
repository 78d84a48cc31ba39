// The bytes of one delivered frame's bitmap, in this process's own memory.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace platform::picture {

class FrameBytes {
 public:
  FrameBytes() = default;
  explicit FrameBytes(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

  const BYTE* data() const { return bytes_.data(); }
  BYTE* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace platform::picture
