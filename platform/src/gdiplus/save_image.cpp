#include <new>
#include <optional>
#include <string>

#include "gdiplus/bitmap.h"
#include "gdiplus/encoder_table.h"
#include "gdiplus/image_encoder.h"
#include "gdiplus/library_state.h"
#include "gdiplus/replacing_file.h"
#include "share/open_files.h"
#include "text/utf16.h"

namespace {

// Writes the image through a file that replaces the path's only once it is
// complete. Throws std::bad_alloc; the file's destructor then removes what
// was written.
Status SaveThroughReplacingFile(const platform::gdiplus::Bitmap& bitmap, const WCHAR* filename,
                                platform::gdiplus::EncoderKind kind) {
  using namespace platform::gdiplus;
  const std::optional<std::string> path = platform::PathFromWide(filename);
  if (!path || path->empty()) {
    return InvalidParameter;
  }
  // A file that the platform holds open for reading, such as the video being
  // read, may not be replaced: its reader denies writers.
  if (platform::IsHeldForReading(path->c_str())) {
    return Win32Error;
  }

  ReplacingFile file;
  Status status = file.Open(*path);
  if (status != Ok) {
    return status;
  }
  status = kind == EncoderKind::kJpeg ? EncodeJpeg(bitmap, file) : EncodeBmp(bitmap, file);
  if (status != Ok) {
    return status;  // the file's destructor removes what was written
  }
  return file.Commit();
}

}  // namespace

// Everything is checked before the disk is touched, so a refused save leaves
// whatever the path held.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                           const EncoderParameters* parameters) {
  using namespace platform::gdiplus;
  if (!IsLibraryStarted()) {
    return GdiplusNotInitialized;
  }
  if (image == nullptr || filename == nullptr || encoder == nullptr) {
    return InvalidParameter;
  }
  // The encoders take no settings: a requested quality or similar would
  // silently not apply.
  if (parameters != nullptr && parameters->Count != 0) {
    return NotImplemented;
  }
  EncoderKind kind{};
  if (!FindEncoderKind(*encoder, &kind)) {
    return InvalidParameter;
  }
  try {
    return SaveThroughReplacingFile(BitmapOf(*image), filename, kind);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
}
