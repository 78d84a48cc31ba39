// The file the reader reads, and FFmpeg's view of it.
#pragma once

#include <cerrno>
#include <cstdint>

#include "reader/av_handles.h"

namespace platform::reader {

// Bytes one run may read from its file: this many times the file's size,
// and never less than the floor. A search reads the file at most about once
// (a demuxer without an index reads from the start to the time asked for, a
// raw stream is decoded from its start) and then again the stretch it
// decodes; a small file may be read over several times by a format that
// searches its timestamps, which the floor allows. The budget bounds the
// work on what the file holds, not how large an honest file may be: a file
// made to be combed for nothing (gigabytes of zeros) is stopped by the
// reader's processor and time limits (reader_budget.h).
inline constexpr std::int64_t kReadsOfTheFile = 4;
inline constexpr std::int64_t kMinBytesRead = std::int64_t{256} << 20;

// The bytes one run may read from a file of `size` bytes.
std::int64_t ReadBudgetFor(std::int64_t size);

// The error a read gives once the read budget has been spent.
inline constexpr int kReadBudgetSpent = AVERROR(EDQUOT);

// A regular file the tool opened, read through its descriptor, which stays
// the tool's (it is neither closed nor moved here). FFmpeg reads it only
// through the I/O context below. Reads never move the descriptor's own
// position, so processes that share the descriptor each read where they
// mean to.
class FileSource {
 public:
  // `size` is the file's size in bytes when the tool opened it.
  FileSource(int descriptor, std::int64_t size)
      : descriptor_(descriptor), size_(size), bytes_left_(ReadBudgetFor(size)) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::int64_t size() const { return size_; }
  int descriptor() const { return descriptor_; }

  // Like read(2) and lseek(2), with FFmpeg's conventions: AVERROR_EOF at the
  // end, AVSEEK_SIZE for the size, negative AVERROR codes on failure;
  // kReadBudgetSpent once ReadBudgetFor(size()) bytes have been read.
  int Read(std::uint8_t* buffer, int bytes);
  std::int64_t Seek(std::int64_t offset, int whence);

 private:
  int descriptor_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t bytes_left_;
};

// An I/O context that reads `file`, which must outlive it. 0 or an FFmpeg
// error code (AVERROR(ENOMEM)).
int CreateFileIoContext(FileSource& file, IoContextPtr* io);

// Whether reading through `io` stopped because the run's read budget was
// spent, rather than at the end of the file or on a failing disk.
bool IsReadBudgetSpent(const AVIOContext& io);

}  // namespace platform::reader
