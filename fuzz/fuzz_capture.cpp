// Arbitrary bytes as a video file, through the whole capture: opening,
// stream selection, the grab and the JPEG save.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/capture_session.h"
#include "capture/capture_frame_to_jpeg.h"
#include "text/utf16.h"

namespace {

// The last byte picks the time, so that seeks land before, inside and past
// the end of what the input holds; the rest is the file.
constexpr std::size_t kTimeBytes = 1;

std::u16string WideFromPath(const std::string& path) {
  return platform::WidenBytes(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kTimeBytes) {
    return 0;
  }
  const double seconds = data[size - 1] % 16;
  const int file = memfd_create("fuzz-video", MFD_CLOEXEC);
  if (file < 0) {
    return 0;
  }
  if (write(file, data, size - kTimeBytes) == static_cast<ssize_t>(size - kTimeBytes)) {
    static const std::string output = (std::filesystem::temp_directory_path() /
                                       ("fuzz-capture-" + std::to_string(getpid()) + ".jpg"))
                                          .string();
    const std::u16string video = WideFromPath("/proc/self/fd/" + std::to_string(file));
    const std::u16string picture = WideFromPath(output);
    {
      const CaptureSession session;
      CaptureFrameToJpeg(video.c_str(), picture.c_str(), seconds);
    }
    std::filesystem::remove(output);
  }
  close(file);
  return 0;
}
