// What the system's error numbers mean to the platform's callers.
#pragma once

#include <cerrno>

#include "platform/directshow.h"

namespace platform {

// Maps an errno value from opening, examining or reading a file to a failure
// status: a missing file or folder, one that may not be read, memory, an
// invalid argument, and E_FAIL for the rest.
inline HRESULT StatusFromSystemError(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
      return E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    case EINVAL:
      return E_INVALIDARG;
    default:
      return E_FAIL;
  }
}

}  // namespace platform
