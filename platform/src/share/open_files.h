// Sharing between the platform's own users of a file: a file that the media
// detector holds open for reading may not be written, as the platform's
// sharing modes deny writers while a reader holds the file.
#pragma once

#include <sys/types.h>

namespace platform {

// Marks the open file as held for reading until the returned hold is
// released. Holds nest: the same file may be held several times.
class ReadHold {
 public:
  ReadHold() = default;
  explicit ReadHold(int descriptor) noexcept;
  ~ReadHold();
  ReadHold(ReadHold&& other) noexcept;
  ReadHold& operator=(ReadHold&& other) noexcept;
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  void Release();
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_ = false;
};

// Whether the file of that device and inode number is held for reading.
bool IsHeldForReading(dev_t device, ino_t inode);

}  // namespace platform
