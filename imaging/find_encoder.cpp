#include "imaging/find_encoder.h"

#include <cstdlib>
#include <memory>

#include "platform/crt.h"
#include "platform/gdiplus.h"

namespace {

struct FreeBlock {
  void operator()(ImageCodecInfo* block) const { std::free(block); }
};
using EncoderTable = std::unique_ptr<ImageCodecInfo, FreeBlock>;

}  // namespace

int FindEncoderByMimeType(LPCWSTR mimeType, CLSID* encoder) {
  UINT count = 0;
  UINT size = 0;
  // Not tested: a failed query leaves the size at 0, which ends the lookup.
  GdipGetImageEncodersSize(&count, &size);
  if (size == 0) {
    return -1;
  }
  const EncoderTable table(static_cast<ImageCodecInfo*>(std::malloc(size)));
  if (!table) {
    return -1;
  }
  // A block the library did not fill holds no entries worth searching, and
  // neither does one too small for the count it reported.
  if (GdipGetImageEncoders(count, size, table.get()) != Ok ||
      count > size / sizeof(ImageCodecInfo)) {
    return -1;
  }
  for (UINT j = 0; j < count; ++j) {
    const ImageCodecInfo& entry = table.get()[j];
    // An entry without a MIME type cannot be the one sought.
    if (entry.MimeType != nullptr && crt::wcscmp(entry.MimeType, mimeType) == 0) {
      *encoder = entry.Clsid;
      return static_cast<int>(j);
    }
  }
  return -1;
}
