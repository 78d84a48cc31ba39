/*
 * Looks up a class id in a constant table and calls the matching creation function; an id without
 * an entry gives REGDB_E_CLASSNOTREG.
 */
#include "com/class_table.h"

#include "components/media_detector_factory.h"
#include "platform/media_detector.h"

namespace platform {

namespace {

using Factory = HRESULT (*)(REFIID iid, void** object);

struct BuiltInClass {
  const CLSID* clsid;
  Factory create;
};

constexpr BuiltInClass kBuiltInClasses[] = {
    {&CLSID_MediaDet, &CreateMediaDetector},
};

}  // namespace

HRESULT CreateBuiltInObject(REFCLSID clsid, REFIID iid, void** object) {
  for (const BuiltInClass& entry : kBuiltInClasses) {
    if (IsEqualGUID(*entry.clsid, clsid)) {
      return entry.create(iid, object);
    }
  }
  // No creation function has run here, so *object keeps whatever the caller had in it.
  return REGDB_E_CLASSNOTREG;
}

}  // namespace platform
