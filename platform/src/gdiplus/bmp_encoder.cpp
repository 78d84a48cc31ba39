/*
 * Serialises a bitmap as an uncompressed BMP: the headers are assembled in memory and written
 * first, then the pixel rows follow one by one through a single reused buffer. Sizes are worked
 * out before any write, because the headers state them ahead of the pixels. The first write the
 * sink refuses ends the encoding with the sink's status.
 */
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "gdiplus/image_encoder.h"

namespace platform::gdiplus {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr std::size_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr std::size_t kBitsPerByte = 8;
constexpr WORD kPlanes = 1;

// Stores value at `at` in the file's little-endian byte order.
void PutLittleEndian(BYTE* at, std::uint32_t value, std::size_t bytes) {
  // Shifting gives the same bytes on any host: 54 in four bytes becomes 36 00 00 00 in hex. Ask
  // for at most four, since shifting a 32-bit value by 32 is undefined.
  for (std::size_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<BYTE>(value >> (8 * i));
  }
}

}  // namespace

Status EncodeBmp(const Bitmap& bitmap, ByteSink& sink) {
  // Pixels without padding: three 24-bit pixels take 9 bytes, while their stride is 12.
  const std::size_t row_bytes =
      static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.bytes_per_pixel());
  const auto stride = static_cast<std::size_t>(
      DibStride(static_cast<std::uint64_t>(bitmap.width()),
                static_cast<std::uint64_t>(bitmap.bytes_per_pixel()) * kBitsPerByte));
  // Bitmaps are bounded well below 4 GiB, so every size fits its field.
  const std::size_t image_bytes = stride * static_cast<std::size_t>(bitmap.height());

  // Zero-filled, so the reserved and colour-count fields, not set below, go out as zero.
  std::array<BYTE, kHeadersBytes> headers{};
  BYTE* file = headers.data();
  file[0] = 'B';
  file[1] = 'M';
  PutLittleEndian(file + 2, static_cast<std::uint32_t>(kHeadersBytes + image_bytes), 4);
  PutLittleEndian(file + 10, static_cast<std::uint32_t>(kHeadersBytes), 4);
  BYTE* info = file + kFileHeaderBytes;
  PutLittleEndian(info + 0, static_cast<std::uint32_t>(kInfoHeaderBytes), 4);
  PutLittleEndian(info + 4, static_cast<std::uint32_t>(bitmap.width()), 4);
  PutLittleEndian(info + 8, static_cast<std::uint32_t>(bitmap.height()), 4);  // bottom-up
  PutLittleEndian(info + 12, kPlanes, 2);
  PutLittleEndian(info + 14, static_cast<std::uint32_t>(bitmap.bytes_per_pixel() * 8), 2);
  PutLittleEndian(info + 16, BI_RGB, 4);
  PutLittleEndian(info + 20, static_cast<std::uint32_t>(image_bytes), 4);
  PutLittleEndian(info + 24, static_cast<std::uint32_t>(bitmap.x_pixels_per_meter()), 4);
  PutLittleEndian(info + 28, static_cast<std::uint32_t>(bitmap.y_pixels_per_meter()), 4);
  Status status = sink.Write(headers.data(), headers.size());
  if (status != Ok) {
    return status;
  }

  // One row at a time, its padding zeroed rather than copied from the caller.
  std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[stride]());
  // The sink already holds the headers, so failing from here on leaves a partial file.
  if (!row) {
    return OutOfMemory;
  }
  for (LONG y = bitmap.height() - 1; y >= 0; --y) {
    std::memcpy(row.get(), bitmap.Row(y), row_bytes);
    status = sink.Write(row.get(), stride);
    if (status != Ok) {
      return status;
    }
  }
  return Ok;
}

}  // namespace platform::gdiplus
