// stillgrab: token 0 is the video, token 1 the JPEG to write, token 2 the
// time in whole seconds. Prints nothing; the exit status is always 0, and
// whether a picture was made is seen only in whether the file exists.
#include "app/capture_session.h"
#include "app/parse_seek_seconds.h"
#include "capture/capture_frame_to_jpeg.h"
#include "platform/entry.h"

namespace {

constexpr int kTokenCount = 3;

}  // namespace

int wmain(int argc, WCHAR* argv[]) {
  if (argc != kTokenCount) {
    return 0;
  }
  const CaptureSession session;
  const LONG seconds = ParseSeekSeconds(argv[2]);
  // The outcome is seen on disk only.
  CaptureFrameToJpeg(argv[0], argv[1], static_cast<double>(seconds));
  return 0;
}
