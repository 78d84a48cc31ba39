/*
 * Owns one anonymous shared mapping through a move-only handle, in which a null data_ goes with a
 * zero size_ and means there is nothing to unmap.
 */
#include "confine/shared_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

namespace platform::confine {

// Whatever *memory held before is unmapped first, even if the new mapping then fails, so pointers
// from its earlier data() dangle.
HRESULT SharedMemory::Reserve(std::size_t bytes, SharedMemory* memory) {
  *memory = SharedMemory();
  // mmap rejects a zero length, so an empty request succeeds without a mapping.
  if (bytes == 0) {
    return S_OK;
  }
  // Shared and anonymous: inherited by a child made later, and never backed
  // by a file anyone could open.
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) {
    return E_OUTOFMEMORY;
  }
  memory->data_ = static_cast<BYTE*>(mapped);
  memory->size_ = bytes;
  return S_OK;
}

void SharedMemory::Commit(std::size_t bytes) const {
  if (data_ != nullptr && bytes > 0) {
    ::madvise(data_, std::min(bytes, size_), MADV_POPULATE_WRITE);
  }
}

SharedMemory::~SharedMemory() {
  Release();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  // On self-assignment, Release would unmap the very memory being kept.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMemory::Release() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
}

}  // namespace platform::confine
