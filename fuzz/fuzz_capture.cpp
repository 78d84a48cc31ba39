// Arbitrary bytes as a video file, through all that reads it: opening,
// the streams' summaries and the frame of the first video stream. The
// detector does this in a confined child process, out of the fuzzer's sight,
// so this target calls the reader's work directly, in this process.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/demuxed_file.h"
#include "media/frame/frame_source.h"
#include "media/local_file.h"
#include "media/stream_summary.h"

namespace {

using platform::media::DemuxedFile;
using platform::media::LocalFile;
using platform::media::StreamSummary;

// The last byte picks the time, so that seeks land before, inside and past
// the end of what the input holds; the rest is the file.
constexpr std::size_t kTimeBytes = 1;
constexpr int kSecondsChoices = 16;

void ReadLikeTheReader(const std::string& path, double seconds) {
  std::unique_ptr<LocalFile> file;
  if (LocalFile::Open(path, &file) < 0) {
    return;
  }
  std::unique_ptr<DemuxedFile> demuxed;
  if (DemuxedFile::Open(*file, &demuxed) != S_OK) {
    return;
  }
  AVFormatContext& format = demuxed->format();
  for (unsigned index = 0; index < format.nb_streams; ++index) {
    StreamSummary summary;
    if (SummarizeStream(format, *format.streams[index], &summary) != S_OK) {
      return;
    }
    if (summary.is_video != 0 && summary.picture_status == S_OK) {
      std::vector<BYTE> bitmap;
      platform::media::ExtractFrameAt(format, static_cast<int>(index), seconds, summary.geometry,
                                      &bitmap);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kTimeBytes) {
    return 0;
  }
  const double seconds = data[size - 1] % kSecondsChoices;
  const int file = memfd_create("fuzz-video", MFD_CLOEXEC);
  if (file < 0) {
    return 0;
  }
  if (write(file, data, size - kTimeBytes) == static_cast<ssize_t>(size - kTimeBytes)) {
    ReadLikeTheReader("/proc/self/fd/" + std::to_string(file), seconds);
  }
  close(file);
  return 0;
}
