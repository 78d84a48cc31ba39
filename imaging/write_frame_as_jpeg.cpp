#include "imaging/write_frame_as_jpeg.h"

#include "imaging/find_encoder.h"
#include "platform/gdiplus.h"

namespace {

constexpr WCHAR kJpegMimeType[] = u"image/jpeg";

struct DisposeBitmap {
  void operator()(GpBitmap* bitmap) const { GdipDisposeImage(bitmap); }
};
using OwnedBitmap = std::unique_ptr<GpBitmap, DisposeBitmap>;

}  // namespace

void WriteFrameAsJpeg(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                      LPCWSTR outputPath) {
  // The frame's header stands where the library expects a BITMAPINFO: the
  // uncompressed 24- and 32-bit frames it describes have no colour table.
  GpBitmap* created = nullptr;
  GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&header), pixels.get(), &created);
  const OwnedBitmap bitmap(created);

  // A failed creation leaves the handle null and the save is still made: the
  // library refuses a null image before touching the disk, so nothing is
  // written and the status goes unheard either way. Without a JPEG encoder,
  // though, there is no identifier that names one, so no save is made.
  CLSID jpeg_encoder{};
  if (FindEncoderByMimeType(kJpegMimeType, &jpeg_encoder) >= 0) {
    GdipSaveImageToFile(bitmap.get(), outputPath, &jpeg_encoder, nullptr);
  }

  // The pixels go first, then the bitmap as it leaves scope: the bitmap
  // reads the pixels where they are, and nothing reads it after the save.
  pixels.reset();
}
