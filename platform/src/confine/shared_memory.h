// Memory shared with a child process made after it: the child writes a
// picture into it, and once the child is gone the parent alone holds it.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform::confine {

class SharedMemory {
 public:
  SharedMemory() = default;
  // Reserves `bytes` of zero-filled memory; pages are only committed as they
  // are written. S_OK or E_OUTOFMEMORY (then *memory is empty).
  static HRESULT Reserve(std::size_t bytes, SharedMemory* memory);

  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Has the first `bytes` (at most size()) committed and mapped here now,
  // rather than page by page as they are first touched. Only a hint: the
  // memory works the same when it fails.
  void Commit(std::size_t bytes) const;

  BYTE* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void Release();

  BYTE* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform::confine
