#include "gdiplus/leftover_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "base/unique_fd.h"
#include "gdiplus/temporary_name.h"

namespace platform::gdiplus {

namespace {

struct CloseFolder {
  void operator()(DIR* listing) const { closedir(listing); }
};
using FolderListing = std::unique_ptr<DIR, CloseFolder>;

bool IsLeftover(int folder, const char* name, time_t made_before) {
  if (!IsTemporaryName(name)) {
    return false;
  }
  struct stat status {};
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t user = geteuid();
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && (user == 0 || status.st_uid == user) &&
         status.st_mtim.tv_sec < made_before;
}

}  // namespace

void RemoveLeftovers(int folder) {
  UniqueFd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.is_valid()) {
    return;
  }
  const FolderListing listing(fdopendir(readable.get()));
  if (!listing) {
    return;
  }
  readable.release();  // the listing closes it
  const time_t made_before = std::time(nullptr) - kLeftoverAge.count();
  const int fd = dirfd(listing.get());
  while (const dirent* entry = readdir(listing.get())) {
    if (IsLeftover(fd, entry->d_name, made_before)) {
      unlinkat(fd, entry->d_name, 0);
    }
  }
}

}  // namespace platform::gdiplus
