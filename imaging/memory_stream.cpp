/*
 * Keeps the stream's contents in a growable string and its place in a separate position that may
 * lie beyond the end. Read, Write and Seek share that position, while SetSize changes only the
 * string, so each operation compares the two afresh. Failures are returned as status values, with
 * allocation failure turned into a medium-full status.
 */
#include "imaging/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Far beyond any picture, and small enough that every position fits the
// signed seek arithmetic below.
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 40;

}  // namespace

MemoryStream* MemoryStream::Create() {
  return new (std::nothrow) MemoryStream();
}

HRESULT MemoryStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialStream) ||
      IsEqualGUID(iid, IID_IStream)) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MemoryStream::AddRef() {
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG MemoryStream::Release() {
  // The count before the subtraction comes back, so 1 means this was the last reference.
  // Acquire-release ordering makes other threads' earlier use of the object visible before it is
  // deleted.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  // The local copy is returned because the object may already be gone.
  return left;
}

HRESULT MemoryStream::Read(void* data, ULONG size, ULONG* read) {
  if (data == nullptr && size != 0) {
    return STG_E_INVALIDPOINTER;
  }
  // Clamping keeps the subtraction from wrapping: with 10 bytes and position 12, 10 - 10 leaves 0
  // available.
  const std::size_t available = bytes_.size() - std::min(position_, bytes_.size());
  const std::size_t taken = std::min<std::size_t>(size, available);
  if (taken != 0) {
    std::memcpy(data, bytes_.data() + position_, taken);
  }
  position_ += taken;
  if (read != nullptr) {
    *read = static_cast<ULONG>(taken);
  }
  // A short read, even of nothing at the end, is S_FALSE rather than a failure; asking for 0 bytes
  // gives S_OK.
  return taken == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* data, ULONG size, ULONG* written) {
  if (written != nullptr) {
    *written = 0;
  }
  if (data == nullptr && size != 0) {
    return STG_E_INVALIDPOINTER;
  }
  const std::uint64_t end = std::uint64_t{position_} + size;
  if (end > kLargestSize) {
    return STG_E_MEDIUMFULL;
  }
  // Growing comes before the copy and the move of the position, so a failed allocation changes
  // neither. A write inside the block keeps its tail: 3 bytes at position 4 of 10 leave the size
  // at 10.
  try {
    if (end > bytes_.size()) {
      bytes_.resize(static_cast<std::size_t>(end));  // a gap after a seek reads as zeros
    }
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  if (size != 0) {
    std::memcpy(bytes_.data() + position_, data, size);
  }
  position_ = static_cast<std::size_t>(end);
  if (written != nullptr) {
    *written = size;
  }
  return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  std::int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<std::int64_t>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<std::int64_t>(bytes_.size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const auto limit = static_cast<std::int64_t>(kLargestSize);
  // The move is bounded before it is added, so the sum cannot overflow. From the end of 100 bytes,
  // -30 gives 70; +30 gives 130, which is accepted without growing the block.
  if (move.QuadPart < -limit || move.QuadPart > limit || base + move.QuadPart < 0 ||
      base + move.QuadPart > limit) {
    return STG_E_INVALIDFUNCTION;
  }
  position_ = static_cast<std::size_t>(base + move.QuadPart);
  if (position != nullptr) {
    position->QuadPart = position_;
  }
  return S_OK;
}

HRESULT MemoryStream::SetSize(ULARGE_INTEGER size) {
  if (size.QuadPart > kLargestSize) {
    return STG_E_MEDIUMFULL;
  }
  try {
    // The position stays put even when the block shrinks below it; a later read there finds
    // nothing, and a later write fills the gap.
    bytes_.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT MemoryStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

// Memory has nothing to commit and keeps no earlier state to go back to.
HRESULT MemoryStream::Commit(DWORD) {
  return S_OK;
}
HRESULT MemoryStream::Revert() {
  return S_OK;
}

HRESULT MemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}
HRESULT MemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT MemoryStream::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) {
    return STG_E_INVALIDPOINTER;
  }
  *stat = STATSTG{};
  stat->pwcsName = nullptr;  // a block of memory has no name
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = bytes_.size();
  return S_OK;
}

HRESULT MemoryStream::Clone(IStream** copy) {
  if (copy != nullptr) {
    *copy = nullptr;
  }
  return E_NOTIMPL;
}
