// A stream over a block of memory that grows as it is written, for a picture
// that must be encoded whole before any of it goes anywhere.
#pragma once

#include <atomic>
#include <string>

#include "platform/stream.h"

// Starts empty with one reference, the creator's; deletes itself on the last
// Release. Reads, writes, seeks and resizes as a memory stream does; copying
// to another stream, cloning and locking are not offered. A write that
// cannot grow the block fails with STG_E_MEDIUMFULL and leaves the stream as
// it was.
class MemoryStream final : public IStream {
 public:
  static MemoryStream* Create();

  // Everything written so far, whatever the position.
  const std::string& bytes() const { return bytes_; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** copy) override;

 private:
  MemoryStream() = default;
  ~MemoryStream() = default;

  std::atomic<ULONG> refs_{1};
  std::string bytes_;
  std::size_t position_ = 0;
};
