/*
 * Records a path's file identity, times and size, so that stamps from before and after a run show
 * whether the run wrote there.
 */
#include "app/file_stamp.h"

#include <sys/stat.h>

namespace {

constexpr long long kNanosecondsPerSecond = 1'000'000'000;

long long Nanoseconds(const timespec& time) {
  // The cast comes before the multiplication, so the product is computed as long long whatever the
  // width of time_t.
  return static_cast<long long>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

}  // namespace

FileStamp StampFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  return FileStamp{true,
                   info.st_dev,
                   info.st_ino,
                   Nanoseconds(info.st_mtim),
                   Nanoseconds(info.st_ctim),
                   static_cast<long long>(info.st_size)};
}

bool WasWritten(const FileStamp& before, const FileStamp& after) {
  // Without the first test, a file deleted in between would count as written, as its default stamp
  // differs from the earlier one.
  return after.regular_file && after != before;
}
