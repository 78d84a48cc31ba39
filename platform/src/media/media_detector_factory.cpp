#include "media/media_detector_factory.h"

namespace platform {

HRESULT CreateMediaDetector(REFIID /*iid*/, void** object) {
  *object = nullptr;
  return E_NOTIMPL;
}

}  // namespace platform
