// Helpers for the media detector's tests.
#pragma once

#include <filesystem>
#include <string>

#include "common/owned_interface.h"
#include "platform/media_detector.h"

namespace media_test {

// A new media detector straight from the platform's factory.
OwnedInterface<IMediaDet> NewDetector();

// put_Filename with the path's exact bytes, through an automation string.
HRESULT OpenPath(IMediaDet& detector, const std::filesystem::path& path);

// A new detector on the file with `stream` selected; empty, with a test
// failure added, when that cannot be done.
OwnedInterface<IMediaDet> OpenOn(const std::filesystem::path& file, LONG stream);

// The object's reference count, read without changing it.
ULONG RefCount(IUnknown* object);

// How many file descriptors the process has open.
int CountOpenDescriptors();

// Sends the process's standard output and error to a file while it lives.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Restores the streams and returns everything written meanwhile.
  std::string Finish();

 private:
  std::filesystem::path file_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Notices whether anyone opens or reads a file from now on (inotify), so a
// test can show that the detector never touched it.
class FileOpenWatch {
 public:
  explicit FileOpenWatch(const std::filesystem::path& file);
  ~FileOpenWatch();
  FileOpenWatch(const FileOpenWatch&) = delete;
  FileOpenWatch& operator=(const FileOpenWatch&) = delete;

  bool watching() const { return watch_ >= 0; }
  // Whether the file was opened or read since the watch began.
  bool Touched();

 private:
  int inotify_ = -1;
  int watch_ = -1;
  bool touched_ = false;
};

}  // namespace media_test
