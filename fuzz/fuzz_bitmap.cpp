// Arbitrary bitmap headers and pixels through bitmap creation and the JPEG
// save.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/find_encoder.h"
#include "platform/gdiplus.h"
#include "text/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(BITMAPINFOHEADER)) {
    return 0;
  }
  BITMAPINFO info{};
  std::memcpy(&info.bmiHeader, data, sizeof(BITMAPINFOHEADER));
  // The pixels are exactly the bytes that follow, in a buffer of their own so
  // that reading past them is caught.
  std::vector<std::uint8_t> pixels(data + sizeof(BITMAPINFOHEADER), data + size);

  static const std::u16string output =
      platform::WidenBytes((std::filesystem::temp_directory_path() /
                            ("fuzz-bitmap-" + std::to_string(getpid()) + ".jpg"))
                               .string());
  static const bool started = [] {
    ULONG_PTR token = 0;
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    return GdiplusStartup(&token, &input, nullptr) == Ok;
  }();
  if (!started) {
    return 0;
  }
  // Only headers that promise no more rows than the bytes hold may be handed
  // over: the caller guarantees that much.
  const std::int64_t width = info.bmiHeader.biWidth;
  const std::int64_t height = info.bmiHeader.biHeight < 0 ? -std::int64_t{info.bmiHeader.biHeight}
                                                          : info.bmiHeader.biHeight;
  const auto stride = static_cast<std::int64_t>(
      DibStride(static_cast<std::uint64_t>(width), info.bmiHeader.biBitCount));
  const auto available = static_cast<std::int64_t>(pixels.size());
  // Compared by division: stride × height need not fit in 64 bits.
  if (width <= 0 || stride <= 0 || (height > 0 && stride > available / height)) {
    return 0;
  }
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromGdiDib(&info, pixels.data(), &bitmap) == Ok) {
    CLSID jpeg{};
    if (FindEncoderByMimeType(u"image/jpeg", &jpeg) >= 0) {
      GdipSaveImageToFile(bitmap, output.c_str(), &jpeg, nullptr);
    }
    GdipDisposeImage(bitmap);
  }
  return 0;
}
