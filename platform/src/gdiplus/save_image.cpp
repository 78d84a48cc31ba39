#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "gdiplus/bitmap.h"
#include "gdiplus/encoder_choice.h"
#include "gdiplus/errno_status.h"
#include "gdiplus/leftover_sweep.h"
#include "gdiplus/memory_sink.h"
#include "gdiplus/output_target.h"
#include "gdiplus/pipe_output.h"
#include "gdiplus/replacing_file.h"
#include "share/open_files.h"
#include "text/utf16.h"

namespace {

using platform::OutputPlaceKind;
using platform::gdiplus::Bitmap;
using platform::gdiplus::EncoderChoice;

// Writes the image through a file that replaces the target's only once it
// is complete, then clears the folder of what killed saves left there.
// Throws std::bad_alloc; the file's destructor then removes what was
// written.
Status SaveAsFile(const Bitmap& bitmap, const EncoderChoice& choice,
                  platform::gdiplus::OutputTarget target) {
  using namespace platform::gdiplus;
  ReplacingFile file;
  Status status = file.Open(std::move(target.folder), target.name);
  if (status != Ok) {
    return status;
  }
  status = EncodeImage(bitmap, choice, file);
  if (status != Ok) {
    return status;  // the file's destructor removes what was written
  }
  status = file.Commit();
  if (status == Ok) {
    RemoveLeftovers(file.folder());
  }
  return status;
}

// A pipe takes the picture as it is written, so it is encoded whole first:
// the reader gets all of it in one pass, or nothing when encoding fails.
Status SaveThroughPipe(const Bitmap& bitmap, const EncoderChoice& choice,
                       const platform::gdiplus::OutputTarget& target) {
  using namespace platform::gdiplus;
  MemorySink encoded;
  const Status status = EncodeImage(bitmap, choice, encoded);
  if (status != Ok) {
    return status;
  }
  return WriteThroughPipe(target, encoded.bytes().data(), encoded.bytes().size());
}

// Saves to what the path leads to (output_target.h): a new or replaced file,
// or a pipe. Throws std::bad_alloc.
Status SaveToPath(const Bitmap& bitmap, const WCHAR* filename, const EncoderChoice& choice) {
  using namespace platform::gdiplus;
  const std::optional<std::string> path = platform::PathFromWide(filename);
  if (!path || path->empty()) {
    return InvalidParameter;
  }
  OutputTarget target = ResolveOutput(*path);
  // A file that the platform holds open for reading, such as the video being
  // read, may not be written, under whatever name it is reached: its reader
  // denies writers.
  if (target.kind != OutputPlaceKind::kNewFile && target.kind != OutputPlaceKind::kUnreachable &&
      platform::IsHeldForReading(target.status.st_dev, target.status.st_ino)) {
    return Win32Error;
  }
  switch (target.kind) {
    case OutputPlaceKind::kNewFile:
    case OutputPlaceKind::kFile:
      return SaveAsFile(bitmap, choice, std::move(target));
    case OutputPlaceKind::kPipe:
      return SaveThroughPipe(bitmap, choice, target);
    case OutputPlaceKind::kUnreachable:
      return StatusFromErrno(target.error);
    case OutputPlaceKind::kTooManyLinks:
      return StatusFromErrno(ELOOP);
    case OutputPlaceKind::kReadOnlyFile:
    case OutputPlaceKind::kFolder:
    case OutputPlaceKind::kOther:
    case OutputPlaceKind::kNotFollowed:
      break;
  }
  return AccessDenied;
}

}  // namespace

// Everything is checked before the disk is touched, so a refused save leaves
// whatever the path held.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                           const EncoderParameters* parameters) {
  using namespace platform::gdiplus;
  EncoderChoice choice;
  const Status chosen = PrepareSave(image, filename != nullptr, encoder, parameters, &choice);
  if (chosen != Ok) {
    return chosen;
  }
  try {
    return SaveToPath(BitmapOf(*image), filename, choice);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
}
