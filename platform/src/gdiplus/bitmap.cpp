#include "gdiplus/bitmap.h"

#include <new>

#include "gdiplus/library_state.h"

namespace platform::gdiplus {

namespace {

constexpr WORD kPlanes = 1;

struct Layout {
  LONG width = 0;
  LONG height = 0;
  bool top_down = false;
  int bytes_per_pixel = 0;
  std::size_t stride = 0;
};

// The pixel layout the header describes, or false when this library does
// not take such a bitmap.
bool DescribeLayout(const BITMAPINFOHEADER& header, Layout* layout) {
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != kPlanes ||
      header.biCompression != BI_RGB) {
    return false;
  }
  if (header.biBitCount != 24 && header.biBitCount != 32) {
    return false;
  }
  // In 64 bits, so that the smallest 32-bit height negates safely.
  const std::int64_t height = header.biHeight;
  const std::int64_t rows = height < 0 ? -height : height;
  if (header.biWidth <= 0 || header.biWidth > kMaxSide || rows == 0 || rows > kMaxSide) {
    return false;
  }
  const int bytes_per_pixel = header.biBitCount / 8;
  const std::uint64_t stride =
      DibStride(static_cast<std::uint64_t>(header.biWidth), header.biBitCount);
  if (stride * static_cast<std::uint64_t>(rows) > kMaxPixelBytes) {
    return false;
  }
  layout->width = header.biWidth;
  layout->height = static_cast<LONG>(rows);
  layout->top_down = height < 0;
  layout->bytes_per_pixel = bytes_per_pixel;
  layout->stride = static_cast<std::size_t>(stride);
  return true;
}

}  // namespace

Status Bitmap::Create(const BITMAPINFOHEADER& header, const BYTE* bits, Bitmap** bitmap) {
  *bitmap = nullptr;
  Layout layout;
  if (bits == nullptr || !DescribeLayout(header, &layout)) {
    return InvalidParameter;
  }
  std::unique_ptr<Bitmap> created(new (std::nothrow) Bitmap);
  if (!created) {
    return OutOfMemory;
  }
  created->bits_ = bits;
  created->top_down_ = layout.top_down;
  created->stride_ = layout.stride;
  created->width_ = layout.width;
  created->height_ = layout.height;
  created->bytes_per_pixel_ = layout.bytes_per_pixel;
  *bitmap = created.release();
  return Ok;
}

}  // namespace platform::gdiplus

// Only the header is read from the information: the bitmaps taken here carry
// no colour table.
Status GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap) {
  if (!platform::gdiplus::IsLibraryStarted()) {
    return GdiplusNotInitialized;
  }
  if (bitmap == nullptr) {
    return InvalidParameter;
  }
  *bitmap = nullptr;
  if (info == nullptr) {
    return InvalidParameter;
  }
  platform::gdiplus::Bitmap* created = nullptr;
  const Status status =
      platform::gdiplus::Bitmap::Create(info->bmiHeader, static_cast<const BYTE*>(bits), &created);
  *bitmap = created;
  return status;
}

// Frees even when the library is no longer running: refusing would leave the
// bitmap with no way ever to be freed.
Status GdipDisposeImage(GpImage* image) {
  if (image == nullptr) {
    return InvalidParameter;
  }
  delete &static_cast<platform::gdiplus::Bitmap&>(*image);
  return Ok;
}
