/*
 * Keeps a process-wide list of files held for reading, one entry per live hold, matched by device
 * and inode so that different paths or descriptors of one file agree. A hold adds its entry when
 * built and takes one out when released, both under the mutex that the query also takes.
 */
#include "share/open_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct HeldFile {
  dev_t device;
  ino_t inode;
};

std::mutex held_mutex;
std::vector<HeldFile> held_files;

}  // namespace

ReadHold::ReadHold(int descriptor) noexcept {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    return;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  std::lock_guard lock(held_mutex);
  try {
    held_files.push_back({device_, inode_});
    // Set only once the entry is in the list, so Release never removes an entry that another hold
    // added.
    held_ = true;
  } catch (const std::bad_alloc&) {
    // Without memory for the record the file is simply not held.
  }
}

ReadHold::~ReadHold() {
  Release();
}

ReadHold::ReadHold(ReadHold&& other) noexcept
    : device_(other.device_), inode_(other.inode_), held_(std::exchange(other.held_, false)) {}

ReadHold& ReadHold::operator=(ReadHold&& other) noexcept {
  if (this != &other) {
    Release();
    device_ = other.device_;
    inode_ = other.inode_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void ReadHold::Release() {
  if (!std::exchange(held_, false)) {
    return;
  }
  std::lock_guard lock(held_mutex);
  // Equal entries are interchangeable: with two holds on one file, the first release erases one
  // and the file stays held.
  const auto it = std::find_if(held_files.begin(), held_files.end(), [this](const HeldFile& file) {
    return file.device == device_ && file.inode == inode_;
  });
  if (it != held_files.end()) {
    held_files.erase(it);
  }
}

bool IsHeldForReading(dev_t device, ino_t inode) {
  std::lock_guard lock(held_mutex);
  return std::any_of(held_files.begin(), held_files.end(), [&](const HeldFile& file) {
    return file.device == device && file.inode == inode;
  });
}

}  // namespace platform
