/*
 * Creates a detector and hands it out as the requested interface; the local reference goes on
 * return, so a failed query leaves no detector behind.
 */
#include "components/media_detector_factory.h"

#include "components/media_detector.h"
#include "components/ref_ptr.h"

namespace platform {

HRESULT CreateMediaDetector(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  const components::RefPtr<components::MediaDetector> detector(components::MediaDetector::Create());
  if (!detector) {
    return E_OUTOFMEMORY;
  }
  return detector->QueryInterface(iid, object);
}

}  // namespace platform
