#include "reader_process/serve_reader.h"

#include <memory>
#include <new>

extern "C" {
#include <libavutil/mem.h>
}

#include "picture/heap.h"
#include "reader/demuxed_file.h"
#include "reader/ffmpeg_log.h"
#include "reader/file_source.h"
#include "reader/search/frame_source.h"
#include "reader/stream_summary.h"
#include "reader_process/tool_link.h"
#include "wire/link.h"

namespace platform::reader_process {

namespace {

// No single allocation a demuxer or decoder makes for a real file comes
// near this (a 64-megapixel plane at 16 bits is 128 MiB); a header that
// asks for more (a sample table of a hundred million entries) is refused at
// once instead of being built.
constexpr std::size_t kMaxSingleAllocation = std::size_t{256} << 20;

reader::FrameChoice ChoiceOf(wire::GrabMode mode) {
  return mode == wire::GrabMode::kKeyframe ? reader::FrameChoice::kKeyframe
                                           : reader::FrameChoice::kOnScreen;
}

// Decodes the picture the tool asks for and sends it, with its time.
void SendPicture(ToolLink& tool, reader::DemuxedFile& file) {
  wire::Grab grab;
  if (FAILED(wire::Receive(tool, &grab))) {
    // A request out of bounds is refused; to a tool that has gone, the
    // answer goes nowhere.
    wire::Send(tool, wire::Grabbed{E_INVALIDARG});
    return;
  }
  const std::size_t bytes = picture::BitmapBytes(grab.geometry);
  // Left as it comes: the conversion writes every byte it hands back.
  const std::unique_ptr<BYTE[]> bitmap(new (std::nothrow) BYTE[bytes]);
  wire::Grabbed grabbed{E_OUTOFMEMORY};
  if (bitmap != nullptr) {
    grabbed.status =
        reader::ExtractChosenFrameAt(file.format(), grab.stream, grab.seconds, ChoiceOf(grab.mode),
                                     grab.geometry, bitmap.get(), bytes, &grabbed.frame_seconds);
  }
  if (SUCCEEDED(wire::Send(tool, grabbed)) && grabbed.status == S_OK) {
    tool.Send(bitmap.get(), bytes);
  }
}

}  // namespace

bool AnswerOpen(ToolLink& tool, reader::FileSource& file,
                std::unique_ptr<reader::DemuxedFile>* demuxed) {
  wire::Open open;
  if (FAILED(wire::Receive(tool, &open))) {
    // As for a request for a picture: refused, and to a tool that has gone
    // the answer goes nowhere. The file is not read.
    wire::Send(tool, wire::Opened{E_INVALIDARG, 0});
    return false;
  }
  const HRESULT status = reader::DemuxedFile::Open(file, demuxed);
  if (FAILED(status)) {
    wire::Send(tool, wire::Opened{status, 0});
    return false;
  }
  AVFormatContext& format = (*demuxed)->format();
  if (FAILED(wire::Send(tool, wire::Opened{S_OK, format.nb_streams}))) {
    return false;
  }
  for (unsigned index = 0; index < format.nb_streams; ++index) {
    if (FAILED(wire::Send(
            tool, reader::SummarizeStream(format, *format.streams[index], open.measure_lengths)))) {
      return false;
    }
  }
  return true;
}

void ServeReader(int file, std::int64_t size, int channel) {
  // The reader's process begins here: nothing of FFmpeg may reach the
  // caller's terminal, and the heap is laid out again, since the tool's
  // process may have used its first step up.
  reader::SilenceFfmpegLogging();
  picture::PreparePictureHeap();
  av_max_alloc(kMaxSingleAllocation);
  ToolLink tool(channel);
  reader::FileSource source(file, size);
  std::unique_ptr<reader::DemuxedFile> demuxed;
  if (AnswerOpen(tool, source, &demuxed)) {
    SendPicture(tool, *demuxed);
  }
}

}  // namespace platform::reader_process
