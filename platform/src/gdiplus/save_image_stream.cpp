#include <algorithm>
#include <limits>
#include <new>

#include "gdiplus/bitmap.h"
#include "gdiplus/encoder_choice.h"

namespace {

// The encoders' bytes, written into the caller's stream as they come.
class StreamSink final : public platform::gdiplus::ByteSink {
 public:
  explicit StreamSink(IStream& stream) : stream_(stream) {}

  Status Write(const BYTE* data, std::size_t size) override {
    constexpr std::size_t kLargestWrite = std::numeric_limits<ULONG>::max();
    while (size > 0) {
      const auto part = static_cast<ULONG>(std::min(size, kLargestWrite));
      ULONG written = 0;
      if (FAILED(stream_.Write(data, part, &written)) || written != part) {
        return Win32Error;
      }
      data += part;
      size -= part;
    }
    return Ok;
  }

 private:
  IStream& stream_;
};

}  // namespace

// Everything is checked before the stream is touched, so a refused save
// writes nothing into it.
Status GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                             const EncoderParameters* parameters) {
  using namespace platform::gdiplus;
  EncoderChoice choice;
  const Status chosen = PrepareSave(image, stream != nullptr, encoder, parameters, &choice);
  if (chosen != Ok) {
    return chosen;
  }
  try {
    StreamSink sink(*stream);
    return EncodeImage(BitmapOf(*image), choice, sink);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
}
