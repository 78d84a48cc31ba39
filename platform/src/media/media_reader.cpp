#include "media/media_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

#include "media/demuxed_file.h"
#include "media/frame/picture_limits.h"
#include "media/picture_heap.h"
#include "media/reader_protocol.h"
#include "media/stream_summary.h"

namespace platform::media {

namespace {

// No single allocation a demuxer or decoder makes for a real file comes
// near this (a 64-megapixel plane at 16 bits is 128 MiB); a header that
// asks for more (a sample table of a hundred million entries) is refused at
// once instead of being built.
constexpr std::size_t kMaxSingleAllocation = std::size_t{256} << 20;

bool SendAll(int channel, const void* data, std::size_t bytes) {
  const auto* next = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t sent = ::send(channel, next, bytes, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    next += sent;
    bytes -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int channel, void* data, std::size_t bytes) {
  auto* next = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = ::recv(channel, next, bytes, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    next += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

// Sends the reply and, when the file opened, one summary per stream.
bool SendStreams(int channel, HRESULT status, const DemuxedFile* file) {
  OpenReply reply{status, 0};
  if (SUCCEEDED(status)) {
    reply.streams = file->format().nb_streams;
  }
  if (!SendAll(channel, &reply, sizeof reply)) {
    return false;
  }
  for (std::uint32_t index = 0; index < reply.streams; ++index) {
    StreamSummary summary;
    if (FAILED(SummarizeStream(file->format(), *file->format().streams[index], &summary))) {
      return false;  // the detector sees the reader end
    }
    if (!SendAll(channel, &summary, sizeof summary)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ServeReader(LocalFile& file, int channel) {
  // Again: the detector's process may have used its heap's first step up.
  PreparePictureHeap();
  av_max_alloc(kMaxSingleAllocation);
  std::unique_ptr<DemuxedFile> demuxed;
  const HRESULT opened = DemuxedFile::Open(file, &demuxed);
  if (!SendStreams(channel, opened, demuxed.get()) || FAILED(opened)) {
    return;
  }
  GrabRequest request{};
  if (!ReceiveAll(channel, &request, sizeof request)) {
    return;
  }
  const bool valid =
      IsValidGeometry(request.geometry) && BitmapBytes(request.geometry) <= kMaxBitmapBytes;
  const std::size_t bytes = valid ? BitmapBytes(request.geometry) : 0;
  // Left as it comes: the conversion writes every byte it hands back.
  const std::unique_ptr<BYTE[]> bitmap(valid ? new (std::nothrow) BYTE[bytes] : nullptr);
  GrabReply reply{valid ? E_OUTOFMEMORY : E_INVALIDARG};
  if (bitmap != nullptr) {
    reply.status = ExtractFrameAt(demuxed->format(), request.stream, request.seconds,
                                  request.geometry, bitmap.get(), bytes);
  }
  if (SendAll(channel, &reply, sizeof reply) && reply.status == S_OK) {
    SendAll(channel, bitmap.get(), bytes);
  }
}

}  // namespace platform::media
