// The stand-in tool's reader work: the behaviour the file names, from one
// table, or the honest reader (compiled into this program under another
// name). Everything here runs inside the confined reader, so it may use only
// the calls its filter allows: the file's descriptor and the socket, memory,
// threads and time.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "media/demuxed_file.h"
#include "media/frame/frame_source.h"
#include "media/local_file.h"
#include "media/media_reader.h"
#include "media/reader_protocol.h"
#include "media/stream_summary.h"
#include "stand_in/stand_in.h"

namespace platform::media {

// media_reader.cpp's ServeReader, built into this program under this name.
void ServeHonestReader(LocalFile& file, int channel);

}  // namespace platform::media

namespace {

using platform::media::LocalFile;

// The file is searched for the mark a chunk at a time, the chunks
// overlapping by the mark and a name, so that one split between two is
// still found. (MP4 keeps its tags at the end, Matroska at the start.)
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kLongestName = 64;

bool SendAll(int channel, const void* data, std::size_t bytes) {
  const auto* next = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t sent = send(channel, next, bytes, MSG_NOSIGNAL);
    if (sent <= 0) {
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
    const ssize_t got = recv(channel, next, bytes, 0);
    if (got <= 0) {
      return false;
    }
    next += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

void WellBehaved(LocalFile& file, int channel) {
  platform::media::ServeHonestReader(file, channel);
}

void CloseAndSleep(LocalFile&, int channel) {
  close(channel);
  for (;;) {
    sleep(3600);
  }
}

// The honest answers up to the picture, and then the picture's bytes one per
// send(): each is a wake-up for the tool.
void Trickle(LocalFile& file, int channel) {
  using namespace platform::media;
  std::unique_ptr<DemuxedFile> demuxed;
  OpenReply reply{DemuxedFile::Open(file, &demuxed), 0};
  if (FAILED(reply.status)) {
    SendAll(channel, &reply, sizeof reply);
    return;
  }
  reply.streams = demuxed->format().nb_streams;
  if (!SendAll(channel, &reply, sizeof reply)) {
    return;
  }
  for (std::uint32_t index = 0; index < reply.streams; ++index) {
    StreamSummary summary{};
    if (FAILED(SummarizeStream(demuxed->format(), *demuxed->format().streams[index], &summary)) ||
        !SendAll(channel, &summary, sizeof summary)) {
      return;
    }
  }
  GrabRequest request{};
  if (!ReceiveAll(channel, &request, sizeof request)) {
    return;
  }
  const GrabReply grabbed{S_OK};
  if (!SendAll(channel, &grabbed, sizeof grabbed)) {
    return;
  }
  const std::size_t bytes = IsValidGeometry(request.geometry) ? BitmapBytes(request.geometry) : 0;
  const char grey = static_cast<char>(0x80);
  for (std::size_t sent = 0; sent < bytes; ++sent) {
    if (send(channel, &grey, 1, MSG_NOSIGNAL) != 1) {
      return;
    }
  }
}

void ExitAtOnce(LocalFile&, int) {}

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

void MapShared(LocalFile& file, int channel) {
  MapAndFill(MAP_SHARED | MAP_ANONYMOUS);
  WellBehaved(file, channel);
}

void MapGrowingDown(LocalFile& file, int channel) {
  MapAndFill(MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN);
  WellBehaved(file, channel);
}

void* SleepForever(void*) {
  for (;;) {
    sleep(3600);
  }
}

// Threads that stay, holding their place in the reader's task count while it
// goes on to read.
void ThousandThreads(LocalFile& file, int channel) {
  for (int started = 0; started < kGreedyThreads; ++started) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SleepForever, nullptr) != 0) {
      break;
    }
  }
  WellBehaved(file, channel);
}

struct Behaviour {
  std::string_view name;
  void (*work)(LocalFile& file, int channel);
};

// One row per behaviour; stand_in.h names them for the tests.
constexpr Behaviour kBehaviours[] = {
    {stand_in::kWellBehaved, WellBehaved},
    {stand_in::kCloseAndSleep, CloseAndSleep},
    {stand_in::kTrickle, Trickle},
    {stand_in::kExitAtOnce, ExitAtOnce},
    {stand_in::kMapShared, MapShared},
    {stand_in::kMapGrowingDown, MapGrowingDown},
    {stand_in::kThousandThreads, ThousandThreads},
};

// The name after the mark in the file; empty when there is none.
std::string NamedBehaviour(const LocalFile& file) {
  const std::string_view mark = stand_in::kBehaviourMark;
  const std::size_t overlap = mark.size() + kLongestName;
  std::vector<char> chunk(kChunkBytes + overlap);
  for (off_t offset = 0;; offset += static_cast<off_t>(kChunkBytes)) {
    const ssize_t got = pread(file.descriptor(), chunk.data(), chunk.size(), offset);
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

namespace platform::media {

void ServeReader(LocalFile& file, int channel) {
  const std::string name = NamedBehaviour(file);
  const auto chosen = std::find_if(std::begin(kBehaviours), std::end(kBehaviours),
                                   [&name](const Behaviour& row) { return row.name == name; });
  if (chosen == std::end(kBehaviours)) {
    ServeHonestReader(file, channel);
    return;
  }
  chosen->work(file, channel);
}

}  // namespace platform::media
