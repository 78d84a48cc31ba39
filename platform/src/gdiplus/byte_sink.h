// Where an encoder puts the bytes of the file it makes.
#pragma once

#include <cstddef>

#include "platform/gdiplus.h"

namespace platform::gdiplus {

class ByteSink {
 public:
  // Takes all `size` bytes or fails: Ok, or the failure that stopped it, after
  // which the sink takes nothing more.
  virtual Status Write(const BYTE* data, std::size_t size) = 0;

 protected:
  ByteSink() = default;
  ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
};

}  // namespace platform::gdiplus
