#include "file_structures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace frame_tests {

namespace {

constexpr std::size_t kBoxHeaderBytes = 8;
constexpr std::size_t kFullBoxHeaderBytes = 12;  // with version and flags

struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;
};

std::uint32_t ReadBig32(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void WriteBig(std::vector<char>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    bytes[at + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

// The first box of `type` directly inside [begin, end).
std::optional<Box> FindChild(const std::vector<char>& bytes, std::size_t begin, std::size_t end,
                             const char* type) {
  while (begin + kBoxHeaderBytes <= end) {
    const std::size_t size = ReadBig32(bytes, begin);
    if (size < kBoxHeaderBytes || begin + size > end) {
      return std::nullopt;
    }
    if (std::memcmp(&bytes[begin + 4], type, 4) == 0) {
      return Box{begin, size};
    }
    begin += size;
  }
  return std::nullopt;
}

// The box at the end of a path of first boxes from the top level.
std::optional<Box> FindPath(const std::vector<char>& bytes,
                            std::initializer_list<const char*> path) {
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  std::optional<Box> box;
  for (const char* type : path) {
    box = FindChild(bytes, begin, end, type);
    if (!box) {
      return std::nullopt;
    }
    begin = box->offset + kBoxHeaderBytes;
    end = box->offset + box->size;
  }
  return box;
}

// Sets the duration field of a movie or media header ('mvhd', 'mdhd'): after
// creation and modification times (32 bits in version 0, 64 in version 1)
// come the timescale and the duration. Gives the timescale, 0 when the box
// is too short.
std::uint32_t SetHeaderDuration(std::vector<char>& mp4, const Box& header, double seconds) {
  const bool wide = mp4[header.offset + kBoxHeaderBytes] == 1;
  const std::size_t timescale_at = header.offset + kFullBoxHeaderBytes + (wide ? 16 : 8);
  if (timescale_at + 4 + (wide ? 8 : 4) > header.offset + header.size) {
    return 0;
  }
  const std::uint32_t timescale = ReadBig32(mp4, timescale_at);
  WriteBig(mp4, timescale_at + 4, static_cast<std::uint64_t>(std::llround(seconds * timescale)),
           wide ? 8 : 4);
  return timescale;
}

}  // namespace

bool SetDeclaredDuration(std::vector<char>& mp4, double seconds) {
  const std::optional<Box> mvhd = FindPath(mp4, {"moov", "mvhd"});
  const std::optional<Box> tkhd = FindPath(mp4, {"moov", "trak", "tkhd"});
  const std::optional<Box> mdhd = FindPath(mp4, {"moov", "trak", "mdia", "mdhd"});
  if (!mvhd || !tkhd || !mdhd) {
    return false;
  }
  const std::uint32_t movie_timescale = SetHeaderDuration(mp4, *mvhd, seconds);
  if (movie_timescale == 0 || SetHeaderDuration(mp4, *mdhd, seconds) == 0) {
    return false;
  }
  // The track header counts in the movie's timescale: after the times, a
  // track ID and four reserved bytes.
  const bool wide = mp4[tkhd->offset + kBoxHeaderBytes] == 1;
  const std::size_t duration_at = tkhd->offset + kFullBoxHeaderBytes + (wide ? 24 : 16);
  if (duration_at + (wide ? 8 : 4) > tkhd->offset + tkhd->size) {
    return false;
  }
  WriteBig(mp4, duration_at, static_cast<std::uint64_t>(std::llround(seconds * movie_timescale)),
           wide ? 8 : 4);
  return true;
}

bool DropCompositionOffsets(std::vector<char>& mp4) {
  const std::optional<Box> ctts = FindPath(mp4, {"moov", "trak", "mdia", "minf", "stbl", "ctts"});
  if (!ctts) {
    return false;
  }
  std::memcpy(&mp4[ctts->offset + 4], "free", 4);
  return true;
}

bool DropKeyframeTable(std::vector<char>& mp4) {
  const std::optional<Box> stss = FindPath(mp4, {"moov", "trak", "mdia", "minf", "stbl", "stss"});
  if (!stss) {
    return false;
  }
  std::memcpy(&mp4[stss->offset + 4], "free", 4);
  return true;
}

bool ListKeyframes(std::vector<char>& mp4, const std::vector<std::uint32_t>& samples) {
  const std::optional<Box> stss = FindPath(mp4, {"moov", "trak", "mdia", "minf", "stbl", "stss"});
  if (!stss || stss->size < kFullBoxHeaderBytes + 4) {
    return false;
  }
  const std::size_t count_at = stss->offset + kFullBoxHeaderBytes;
  if (ReadBig32(mp4, count_at) < samples.size()) {
    return false;
  }
  // The entries left over past the new count are never read.
  WriteBig(mp4, count_at, samples.size(), 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    WriteBig(mp4, count_at + 4 + 4 * i, samples[i], 4);
  }
  return true;
}

}  // namespace frame_tests
