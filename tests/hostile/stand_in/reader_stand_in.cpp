// The stand-in reader's work: the behaviour the file names, from one table,
// or the honest reader's. Everything here runs after the stand-in has
// confined itself as the reader does, so it may use only the calls the
// reader's filter allows: the file's descriptor and the socket, memory,
// threads and time.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "reader/demuxed_file.h"
#include "reader/file_source.h"
#include "reader_process/serve_reader.h"
#include "reader_process/tool_link.h"
#include "stand_in/stand_in.h"
#include "wire/link.h"

namespace {

// What the reader is handed: the file the tool opened, and its socket.
struct ReaderInput {
  int file;
  std::int64_t size;
  int channel;
};

// The file is searched for the mark a chunk at a time, the chunks
// overlapping by the mark and a name, so that one split between two is
// still found. (MP4 keeps its tags at the end, Matroska at the start.)
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kLongestName = 64;

void WellBehaved(const ReaderInput& input) {
  platform::reader_process::ServeReader(input.file, input.size, input.channel);
}

void CloseAndSleep(const ReaderInput& input) {
  close(input.channel);
  for (;;) {
    sleep(3600);
  }
}

// The honest answers up to the tool's request for the picture, which it
// returns: none once the file did not open or the tool has gone.
std::optional<platform::wire::Grab> AnswerUpToTheGrab(const ReaderInput& input,
                                                      platform::reader_process::ToolLink& tool) {
  using namespace platform;
  reader::FileSource file(input.file, input.size);
  std::unique_ptr<reader::DemuxedFile> demuxed;
  wire::Grab grab;
  if (!reader_process::AnswerOpen(tool, file, &demuxed) || FAILED(wire::Receive(tool, &grab))) {
    return std::nullopt;
  }
  return grab;
}

// The honest answers up to the picture, and then the picture's bytes one per
// send(): each is a wake-up for the tool.
void Trickle(const ReaderInput& input) {
  using namespace platform;
  reader_process::ToolLink tool(input.channel);
  const std::optional<wire::Grab> grab = AnswerUpToTheGrab(input, tool);
  if (!grab || FAILED(wire::Send(tool, wire::Grabbed{S_OK}))) {
    return;
  }
  const std::size_t bytes = picture::BitmapBytes(grab->geometry);
  const char grey = static_cast<char>(0x80);
  for (std::size_t sent = 0; sent < bytes; ++sent) {
    if (send(input.channel, &grey, 1, MSG_NOSIGNAL) != 1) {
      return;
    }
  }
}

void ExitAtOnce(const ReaderInput&) {}

// Sends `record` with its header's version replaced.
template <class Record>
void SendInVersion(platform::reader_process::ToolLink& tool, const Record& record,
                   std::uint16_t version) {
  using platform::wire::Codec;
  std::uint8_t bytes[platform::wire::kHeaderBytes + Codec<Record>::kBytes];
  platform::wire::EncodeHeader(Codec<Record>::kTag, Codec<Record>::kBytes, bytes);
  bytes[0] = static_cast<std::uint8_t>(version);
  bytes[1] = static_cast<std::uint8_t>(version >> 8);
  Codec<Record>::Encode(record, bytes + platform::wire::kHeaderBytes);
  tool.Send(bytes, sizeof bytes);
}

void OtherVersion(const ReaderInput& input) {
  platform::reader_process::ToolLink tool(input.channel);
  SendInVersion(tool, platform::wire::Opened{S_OK, 1}, platform::wire::kVersion + 1);
}

void SizelessPicture(const ReaderInput& input) {
  using namespace platform;
  reader_process::ToolLink tool(input.channel);
  wire::Stream video;
  video.kind = wire::StreamKind::kVideo;
  video.picture_status = S_OK;  // and a geometry of 0 by 0
  if (SUCCEEDED(wire::Send(tool, wire::Opened{S_OK, 1}))) {
    SendInVersion(tool, video, wire::kVersion);
  }
}

void OddAnswer(const ReaderInput& input) {
  using namespace platform;
  reader_process::ToolLink tool(input.channel);
  const std::optional<wire::Grab> grab = AnswerUpToTheGrab(input, tool);
  if (!grab) {
    return;
  }
  SendInVersion(tool, wire::Grabbed{S_FALSE + 1}, wire::kVersion);
  const std::vector<char> grey(picture::BitmapBytes(grab->geometry), static_cast<char>(0x80));
  tool.Send(grey.data(), grey.size());
}

constexpr std::size_t kGreedyMapBytes = std::size_t{2} << 30;
constexpr int kGreedyThreads = 1000;

// Maps kGreedyMapBytes with `flags` and writes every page of what it got, so
// that a mapping the walls let through shows in the resident size.
void MapAndFill(int flags) {
  void* memory = mmap(nullptr, kGreedyMapBytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (memory != MAP_FAILED) {
    std::fill_n(static_cast<volatile char*>(memory), kGreedyMapBytes, 1);
  }
}

void MapShared(const ReaderInput& input) {
  MapAndFill(MAP_SHARED | MAP_ANONYMOUS);
  WellBehaved(input);
}

void MapGrowingDown(const ReaderInput& input) {
  MapAndFill(MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN);
  WellBehaved(input);
}

void* SleepForever(void*) {
  for (;;) {
    sleep(3600);
  }
}

// Threads that stay, holding their place in the reader's task count while it
// goes on to read.
void ThousandThreads(const ReaderInput& input) {
  for (int started = 0; started < kGreedyThreads; ++started) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SleepForever, nullptr) != 0) {
      break;
    }
  }
  WellBehaved(input);
}

struct Behaviour {
  std::string_view name;
  void (*work)(const ReaderInput& input);
};

// One row per behaviour; stand_in.h names them for the tests.
constexpr Behaviour kBehaviours[] = {
    {stand_in::kWellBehaved, WellBehaved},
    {stand_in::kCloseAndSleep, CloseAndSleep},
    {stand_in::kTrickle, Trickle},
    {stand_in::kExitAtOnce, ExitAtOnce},
    {stand_in::kOtherVersion, OtherVersion},
    {stand_in::kSizelessPicture, SizelessPicture},
    {stand_in::kOddAnswer, OddAnswer},
    {stand_in::kMapShared, MapShared},
    {stand_in::kMapGrowingDown, MapGrowingDown},
    {stand_in::kThousandThreads, ThousandThreads},
};

// The name after the mark in the file; empty when there is none.
std::string NamedBehaviour(int file) {
  const std::string_view mark = stand_in::kBehaviourMark;
  const std::size_t overlap = mark.size() + kLongestName;
  std::vector<char> chunk(kChunkBytes + overlap);
  for (off_t offset = 0;; offset += static_cast<off_t>(kChunkBytes)) {
    const ssize_t got = pread(file, chunk.data(), chunk.size(), offset);
    if (got <= 0) {
      return {};
    }
    const std::string_view text(chunk.data(), static_cast<std::size_t>(got));
    const std::size_t found = text.find(mark);
    // A mark in the overlap is taken whole from the next chunk.
    if (found != std::string_view::npos &&
        (found < kChunkBytes || got < static_cast<ssize_t>(chunk.size()))) {
      const std::string_view rest = text.substr(found + mark.size(), kLongestName);
      return std::string(rest.substr(0, rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz-")));
    }
    if (static_cast<std::size_t>(got) < chunk.size()) {
      return {};
    }
  }
}

}  // namespace

namespace stand_in {

void Serve(int file, std::int64_t size, int channel) {
  const std::string name = NamedBehaviour(file);
  const auto chosen = std::find_if(std::begin(kBehaviours), std::end(kBehaviours),
                                   [&name](const Behaviour& row) { return row.name == name; });
  const ReaderInput input{file, size, channel};
  if (chosen == std::end(kBehaviours)) {
    WellBehaved(input);
    return;
  }
  chosen->work(input);
}

}  // namespace stand_in
