/*
 * Opens detectors for the tests and observes what the process does: reference counts, open
 * descriptors, text written to standard output and error, and accesses to a file. OpenOn joins
 * NewDetector, OpenPath and the stream selection into one step. OutputCapture and FileOpenWatch
 * hold descriptors of their own while active, which CountOpenDescriptors counts too.
 */
#include "media_test_support.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "components/media_detector_factory.h"
#include "platform/com.h"
#include "text/utf16.h"

namespace media_test {

OwnedInterface<IMediaDet> NewDetector() {
  OwnedInterface<IMediaDet> detector;
  platform::CreateMediaDetector(IID_IMediaDet, detector.ReceiveVoid());
  return detector;
}

HRESULT OpenPath(IMediaDet& detector, const std::filesystem::path& path) {
  const std::u16string wide = platform::WidenBytes(path.native());
  BSTR name = SysAllocString(wide.c_str());
  const HRESULT hr = detector.put_Filename(name);
  SysFreeString(name);
  return hr;
}

// Release returns the count after its decrement, which is the count before AddRef: 2 goes to 3 and
// back, and 2 is returned.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

int CountOpenDescriptors() {
  int count = 0;
  // The iterator's own descriptor is counted as well, so compare two results rather than relying
  // on one number.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

OutputCapture::OutputCapture() {
  char name[] = "/tmp/stillgrab-output-XXXXXX";
  const int file = mkstemp(name);
  file_ = name;
  // Text buffered before the capture must go to the old streams, not into the file.
  std::fflush(stdout);
  std::fflush(stderr);
  saved_out_ = dup(STDOUT_FILENO);
  saved_err_ = dup(STDERR_FILENO);
  dup2(file, STDOUT_FILENO);
  dup2(file, STDERR_FILENO);
  close(file);
}

OutputCapture::~OutputCapture() {
  Finish();
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

std::string OutputCapture::Finish() {
  // A saved descriptor of -1 means the streams are already restored; a second call, such as the
  // destructor's, just reads the file again.
  if (saved_out_ >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }
  std::ifstream in(file_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FileOpenWatch::FileOpenWatch(const std::filesystem::path& file) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0) {
    watch_ = inotify_add_watch(inotify_, file.c_str(), IN_OPEN | IN_ACCESS);
  }
}

FileOpenWatch::~FileOpenWatch() {
  if (inotify_ >= 0) {
    close(inotify_);
  }
}

bool FileOpenWatch::Touched() {
  alignas(inotify_event) char events[4096];
  // The descriptor is non-blocking, so the read fails once the queue is empty and ends the loop.
  while (inotify_ >= 0 && read(inotify_, events, sizeof(events)) > 0) {
    touched_ = true;
  }
  return touched_;
}

OwnedInterface<IMediaDet> OpenOn(const std::filesystem::path& file, LONG stream) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  if (file.empty() || OpenPath(*detector.Get(), file) != S_OK ||
      detector->put_CurrentStream(stream) != S_OK) {
    ADD_FAILURE() << "cannot open stream " << stream << " of " << file;
    return {};
  }
  return detector;
}

}  // namespace media_test
