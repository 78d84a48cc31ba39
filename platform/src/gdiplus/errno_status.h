// System call failures as the imaging library's status values.
#pragma once

#include "platform/gdiplus.h"

namespace platform::gdiplus {

// Maps an errno value: a missing folder or file, refused access (a
// directory where the file should be included), memory, and Win32Error for
// every other system failure (a full disk, an I/O error). 0 gives Ok.
Status StatusFromErrno(int error);

}  // namespace platform::gdiplus
