// The bytes of one delivered frame, wherever they were made: in this
// process's heap, or in memory shared with the reader process that decoded
// them (which has ended before they are handed over, so nobody else writes
// them any more).
#pragma once

#include <cstddef>
#include <vector>

#include "confine/shared_memory.h"
#include "platform/types.h"

namespace platform::media {

class FrameBytes {
 public:
  FrameBytes() = default;
  explicit FrameBytes(std::vector<BYTE> bytes) : heap_(std::move(bytes)), size_(heap_.size()) {}
  // The first `size` bytes of `memory` (at most its size).
  FrameBytes(confine::SharedMemory memory, std::size_t size)
      : shared_(std::move(memory)), size_(size <= shared_.size() ? size : shared_.size()) {}

  const BYTE* data() const { return shared_.data() != nullptr ? shared_.data() : heap_.data(); }
  BYTE* data() { return shared_.data() != nullptr ? shared_.data() : heap_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::vector<BYTE> heap_;
  confine::SharedMemory shared_;
  std::size_t size_ = 0;
};

}  // namespace platform::media
