// The classes that CoCreateInstance can make without a registration. The
// runtime asks; the components that make up the platform answer
// (components/class_table.cpp), so the runtime depends on none of them.
#pragma once

#include "platform/unknown.h"

namespace platform {

// Creates the built-in class and queries it for iid. REGDB_E_CLASSNOTREG for
// a class this platform does not have.
HRESULT CreateBuiltInObject(REFCLSID clsid, REFIID iid, void** object);

}  // namespace platform
