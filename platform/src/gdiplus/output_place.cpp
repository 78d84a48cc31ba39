#include "platform/output_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "gdiplus/output_target.h"

namespace platform {

OutputPlace ExamineOutputPlace(const char* path) {
  OutputPlace place;
  gdiplus::OutputTarget target;
  try {
    target = gdiplus::ResolveOutput(path);
  } catch (const std::bad_alloc&) {
    place.error = ENOMEM;
    return place;
  }
  place.kind = target.kind;
  place.error = target.error;
  // Creating the picture takes write and search permission on the folder;
  // the check also answers for a read-only file system.
  place.folder_writable =
      target.folder.is_valid() && faccessat(target.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
  if (target.kind == OutputPlaceKind::kFile || target.kind == OutputPlaceKind::kReadOnlyFile ||
      target.kind == OutputPlaceKind::kPipe) {
    place.device = target.status.st_dev;
    place.inode = target.status.st_ino;
  }
  return place;
}

}  // namespace platform
