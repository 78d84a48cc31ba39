/*
 * Sorts errno values into the imaging library's statuses with one stateless switch.
 */
#include "gdiplus/errno_status.h"

#include <cerrno>

namespace platform::gdiplus {

Status StatusFromErrno(int error) {
  switch (error) {
    case 0:
      return Ok;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return AccessDenied;
    case ENOMEM:
      return OutOfMemory;
    // EEXIST also lands here, so running out of temporary names gives Win32Error.
    default:
      return Win32Error;
  }
}

}  // namespace platform::gdiplus
