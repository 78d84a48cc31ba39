/*
 * Feeds FFmpeg's I/O layer from an open descriptor and meters what is read. The context built by
 * CreateFileIoContext carries the FileSource as its opaque pointer, through which the two
 * callbacks reach Read and Seek. Both share position_, which reads advance and seeks replace; only
 * reads draw on bytes_left_.
 */
#include "reader/file_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform::reader {

namespace {

// Big enough for the demuxers' header reads, small enough not to matter.
constexpr int kIoBufferBytes = 64 * 1024;

int ReadPacket(void* opaque, std::uint8_t* buffer, int bytes) {
  return static_cast<FileSource*>(opaque)->Read(buffer, bytes);
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
  return static_cast<FileSource*>(opaque)->Seek(offset, whence);
}

}  // namespace

std::int64_t ReadBudgetFor(std::int64_t size) {
  if (size <= 0) {
    return kMinBytesRead;
  }
  // Dividing first keeps the product from overflowing. A 100 MiB file gets 400 MiB; a 10 MiB
  // file's 40 MiB is raised to the 256 MiB floor.
  const std::int64_t reads =
      size > INT64_MAX / kReadsOfTheFile ? INT64_MAX : size * kReadsOfTheFile;
  return std::max(reads, kMinBytesRead);
}

int FileSource::Read(std::uint8_t* buffer, int bytes) {
  if (bytes_left_ <= 0) {
    return kReadBudgetSpent;
  }
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(bytes, bytes_left_));
  for (;;) {
    const ssize_t got = ::pread(descriptor_, buffer, wanted, position_);
    if (got > 0) {
      position_ += got;
      bytes_left_ -= got;
      return static_cast<int>(got);
    }
    if (got == 0) {
      return AVERROR_EOF;
    }
    if (errno != EINTR) {
      return AVERROR(errno);
    }
  }
}

std::int64_t FileSource::Seek(std::int64_t offset, int whence) {
  if ((whence & AVSEEK_SIZE) != 0) {
    return size_;
  }
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position_;
      break;
    case SEEK_END:
      base = size_;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // The subtraction tests the sum without overflowing it. Positions past the end are accepted, and
  // a read there gives AVERROR_EOF.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    return AVERROR(EINVAL);
  }
  position_ = base + offset;
  return position_;
}

int CreateFileIoContext(FileSource& file, IoContextPtr* io) {
  io->reset();
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) {
    return AVERROR(ENOMEM);
  }
  io->reset(avio_alloc_context(buffer, kIoBufferBytes, /*write_flag=*/0, &file, &ReadPacket,
                               /*write_packet=*/nullptr, &SeekFile));
  // Without a context nothing else owns the buffer, so it is freed here.
  if (*io == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  return 0;
}

bool IsReadBudgetSpent(const AVIOContext& io) {
  return io.error == kReadBudgetSpent;
}

}  // namespace platform::reader
