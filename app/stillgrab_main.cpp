// stillgrab: token 0 is the video, token 1 the JPEG to write, token 2 the
// time in whole seconds. Prints nothing; the exit status is always 0, and
// whether a picture was made is seen only in whether the file exists.
#include "app/parse_seek_seconds.h"
#include "capture/capture_frame_to_jpeg.h"
#include "platform/com.h"
#include "platform/entry.h"
#include "platform/gdiplus.h"

namespace {

constexpr int kTokenCount = 3;
constexpr UINT32 kImagingVersion = 1;

}  // namespace

int wmain(int argc, WCHAR* argv[]) {
  if (argc != kTokenCount) {
    return 0;
  }
  CoInitialize(nullptr);

  GdiplusStartupInput startup{kImagingVersion, nullptr, FALSE, FALSE};
  ULONG_PTR imaging = 0;
  // Without a started library there is no token to give back.
  const bool imaging_started = GdiplusStartup(&imaging, &startup, nullptr) == Ok;

  const LONG seconds = ParseSeekSeconds(argv[2]);
  CaptureFrameToJpeg(argv[0], argv[1], static_cast<double>(seconds));

  if (imaging_started) {
    GdiplusShutdown(imaging);
  }
  CoUninitialize();
  return 0;
}
