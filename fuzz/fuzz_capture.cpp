// Arbitrary bytes as a video file, through all that reads it: opening,
// the streams' summaries and the frame of the first video stream. The
// detector does this in a confined child process, out of the fuzzer's sight,
// so this target calls the reader's work directly, in this process. Every
// summary must also pass the tool's check on the wire unchanged: a file the
// reader describes honestly is never refused as a broken record.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "reader/demuxed_file.h"
#include "reader/ffmpeg_log.h"
#include "reader/file_source.h"
#include "reader/search/frame_source.h"
#include "reader/stream_summary.h"
#include "wire/records.h"

namespace {

using platform::reader::DemuxedFile;
using platform::reader::FileSource;
using platform::wire::Codec;
using platform::wire::Stream;

// The last byte picks the time, so that seeks land before, inside and past
// the end of what the input holds; the rest is the file.
constexpr std::size_t kTimeBytes = 1;
constexpr int kSecondsChoices = 16;

// As stillgrab-shot's reader does: a measurement reads what the file steers
// as much as a search does.
constexpr bool kMeasureLengths = true;

// The summary as the tool takes it in: encoded, then decoded and checked.
Stream ThroughTheWire(const Stream& summary) {
  std::array<std::uint8_t, Codec<Stream>::kBytes> body;
  Codec<Stream>::Encode(summary, body.data());
  Stream received;
  if (!Codec<Stream>::Decode(body.data(), &received)) {
    __builtin_trap();
  }
  return received;
}

void ReadLikeTheReader(int descriptor, std::int64_t size, double seconds) {
  FileSource file(descriptor, size);
  std::unique_ptr<DemuxedFile> demuxed;
  if (DemuxedFile::Open(file, &demuxed) != S_OK) {
    return;
  }
  AVFormatContext& format = demuxed->format();
  for (unsigned index = 0; index < format.nb_streams; ++index) {
    const Stream summary = ThroughTheWire(
        platform::reader::SummarizeStream(format, *format.streams[index], kMeasureLengths));
    if (summary.kind == platform::wire::StreamKind::kVideo && summary.picture_status == S_OK) {
      // As the reader does: the bitmap is its geometry's size, and left as it
      // comes, since the conversion writes every byte it hands back.
      const std::size_t bytes = platform::picture::BitmapBytes(summary.geometry);
      const std::unique_ptr<BYTE[]> bitmap(new (std::nothrow) BYTE[bytes]);
      if (bitmap != nullptr) {
        platform::reader::ExtractFrameAt(format, static_cast<int>(index), seconds, summary.geometry,
                                         bitmap.get(), bytes);
      }
      return;
    }
  }
}

}  // namespace

// The reader's process start; but its decoders on one thread, and so
// whatever the machine's cores. Decoder threads hand frames back as they
// happen to finish, so what the reader does next, and the coverage the
// fuzzer steers by, would change from run to run: on one, a fixed seed
// tries the same inputs for far longer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::reader::SilenceFfmpegLogging();
  av_cpu_force_count(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kTimeBytes) {
    return 0;
  }
  const double seconds = data[size - 1] % kSecondsChoices;
  const int file = memfd_create("fuzz-video", MFD_CLOEXEC);
  if (file < 0) {
    return 0;
  }
  const auto bytes = static_cast<std::int64_t>(size - kTimeBytes);
  if (write(file, data, size - kTimeBytes) == bytes) {
    ReadLikeTheReader(file, bytes, seconds);
  }
  close(file);
  return 0;
}
