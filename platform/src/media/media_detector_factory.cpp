#include "media/media_detector_factory.h"

#include "media/ffmpeg_log.h"
#include "media/media_detector.h"
#include "media/ref_ptr.h"

namespace platform {

HRESULT CreateMediaDetector(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  // Before anything of FFmpeg runs, so that nothing of it ever reaches the
  // terminal.
  media::SilenceFfmpegLogging();
  const media::RefPtr<media::MediaDetector> detector(media::MediaDetector::Create());
  if (!detector) {
    return E_OUTOFMEMORY;
  }
  return detector->QueryInterface(iid, object);
}

}  // namespace platform
