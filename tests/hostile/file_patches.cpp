#include "file_patches.h"

#include <cstring>
#include <limits>
#include <optional>

namespace hostile_test {

namespace {

constexpr std::size_t kBoxHeader = 8;       // size, type
constexpr std::size_t kFullBoxHeader = 12;  // size, type, version and flags

std::uint32_t ReadBig32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void WriteBig(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    bytes[at + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

void WriteLittle32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The first box of `type` among the boxes that fill [begin, end).
std::optional<Box> FindChild(const Bytes& bytes, std::size_t begin, std::size_t end,
                             const char* type) {
  while (begin + kBoxHeader <= end) {
    const std::size_t size = ReadBig32(bytes, begin);
    if (size < kBoxHeader || size > end - begin) {
      return std::nullopt;
    }
    if (std::memcmp(&bytes[begin + 4], type, 4) == 0) {
      return Box{begin, size};
    }
    begin += size;
  }
  return std::nullopt;
}

// The boxes along `path` from the top level, each the first of its type in
// its parent; empty when one is missing.
std::vector<Box> FindChain(const Bytes& bytes, const std::vector<const char*>& path) {
  std::vector<Box> chain;
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  for (const char* type : path) {
    const std::optional<Box> box = FindChild(bytes, begin, end, type);
    if (!box) {
      return {};
    }
    chain.push_back(*box);
    begin = box->offset + kBoxHeader;
    end = box->offset + box->size;
  }
  return chain;
}

std::optional<Box> FindBox(const Bytes& bytes, const std::vector<const char*>& path) {
  const std::vector<Box> chain = FindChain(bytes, path);
  return chain.empty() ? std::nullopt : std::optional<Box>(chain.back());
}

// The duration field of a movie, track or media header: its offset and
// width, which depend on the header's version; nullopt for a box too short.
std::optional<std::pair<std::size_t, int>> DurationField(const Bytes& bytes, const Box& box,
                                                         std::size_t v0_offset,
                                                         std::size_t v1_offset) {
  const bool wide = bytes[box.offset + kBoxHeader] == 1;
  const std::size_t offset = box.offset + (wide ? v1_offset : v0_offset);
  const int width = wide ? 8 : 4;
  if (offset + width > box.offset + box.size) {
    return std::nullopt;
  }
  return std::make_pair(offset, width);
}

// The offset of the data of the first RIFF chunk with this id, found by its
// id and size in the file's first bytes (where AVI keeps its headers).
std::optional<std::size_t> FindChunkData(const Bytes& bytes, const char* id, std::size_t min_size) {
  constexpr std::size_t kHeaderSearchBytes = 64 * 1024;
  const std::size_t end = std::min(bytes.size(), kHeaderSearchBytes);
  for (std::size_t at = 0; at + 8 <= end; ++at) {
    if (std::memcmp(&bytes[at], id, 4) != 0) {
      continue;
    }
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) {
      size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
    }
    if (size >= min_size && at + 8 + size <= bytes.size()) {
      return at + 8;
    }
  }
  return std::nullopt;
}

}  // namespace

bool KeepFirst(Bytes& file, std::size_t keep) {
  if (keep >= file.size()) {
    return false;
  }
  file.resize(keep);
  return true;
}

bool FlipBytes(Bytes& file, std::size_t at, std::size_t count) {
  if (at > file.size() || count > file.size() - at) {
    return false;
  }
  for (std::size_t i = at; i < at + count; ++i) {
    file[i] = static_cast<char>(~file[i]);
  }
  return true;
}

bool SetMp4PictureSize(Bytes& mp4, std::uint16_t width, std::uint16_t height) {
  // A visual sample entry: its box header, 6 reserved bytes, the data
  // reference index, 16 bytes of reserved and predefined fields, then width
  // and height. The track header ends with width and height in 16.16.
  constexpr std::size_t kEntriesOffset = kFullBoxHeader + 4;
  constexpr std::size_t kEntrySizeOffset = kBoxHeader + 24;
  const std::optional<Box> stsd = FindBox(mp4, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
  const std::optional<Box> tkhd = FindBox(mp4, {"moov", "trak", "tkhd"});
  if (!stsd || !tkhd || stsd->size < kEntriesOffset + kEntrySizeOffset + 4 ||
      tkhd->size < kFullBoxHeader + 8) {
    return false;
  }
  const std::size_t entry_size = stsd->offset + kEntriesOffset + kEntrySizeOffset;
  WriteBig(mp4, entry_size, width, 2);
  WriteBig(mp4, entry_size + 2, height, 2);
  WriteBig(mp4, tkhd->offset + tkhd->size - 8, std::uint64_t{width} << 16, 4);
  WriteBig(mp4, tkhd->offset + tkhd->size - 4, std::uint64_t{height} << 16, 4);
  return true;
}

bool SetMp4DurationsToLargest(Bytes& mp4) {
  // After version and flags: creation and modification times, then the time
  // scale and duration (movie and media headers) or the track id, a
  // reserved word and the duration (track header); 4-byte fields in
  // version 0, 8-byte times and durations in version 1.
  const std::optional<Box> mvhd = FindBox(mp4, {"moov", "mvhd"});
  const std::optional<Box> tkhd = FindBox(mp4, {"moov", "trak", "tkhd"});
  const std::optional<Box> mdhd = FindBox(mp4, {"moov", "trak", "mdia", "mdhd"});
  if (!mvhd || !tkhd || !mdhd) {
    return false;
  }
  const auto fields = {DurationField(mp4, *mvhd, 24, 32), DurationField(mp4, *tkhd, 28, 36),
                       DurationField(mp4, *mdhd, 24, 32)};
  for (const auto& field : fields) {
    if (!field) {
      return false;
    }
  }
  for (const auto& field : fields) {
    const auto [offset, width] = *field;
    // The largest value short of all ones, which some readers take for "unknown".
    WriteBig(mp4, offset,
             (width == 8 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::uint32_t>::max() - 1),
             width);
  }
  return true;
}

bool SetMp4FirstSampleRunCount(Bytes& mp4, std::uint32_t count) {
  // After version and flags: the entry count, then (sample count, delta) pairs.
  const std::optional<Box> stts = FindBox(mp4, {"moov", "trak", "mdia", "minf", "stbl", "stts"});
  constexpr std::size_t kFirstCount = kFullBoxHeader + 4;
  if (!stts || stts->size < kFirstCount + 8 || ReadBig32(mp4, stts->offset + kFullBoxHeader) == 0) {
    return false;
  }
  WriteBig(mp4, stts->offset + kFirstCount, count, 4);
  return true;
}

bool SetAviPictureSize(Bytes& avi, std::int32_t width, std::int32_t height) {
  // Main header: microseconds per frame, bytes per second, padding, flags,
  // frames, initial frames, streams, buffer size, width, height. A video
  // stream's format is a BITMAPINFOHEADER: its size, then width and height.
  constexpr std::size_t kMainHeaderWidth = 32;
  constexpr std::size_t kFormatWidth = 4;
  const std::optional<std::size_t> avih = FindChunkData(avi, "avih", 40);
  const std::optional<std::size_t> strf = FindChunkData(avi, "strf", 40);
  if (!avih || !strf) {
    return false;
  }
  WriteLittle32(avi, *avih + kMainHeaderWidth, static_cast<std::uint32_t>(width));
  WriteLittle32(avi, *avih + kMainHeaderWidth + 4, static_cast<std::uint32_t>(height));
  WriteLittle32(avi, *strf + kFormatWidth, static_cast<std::uint32_t>(width));
  WriteLittle32(avi, *strf + kFormatWidth + 4, static_cast<std::uint32_t>(height));
  return true;
}

bool SetAviFrameCount(Bytes& avi, std::uint32_t frames) {
  // The main header's total frames; a stream header's type, handler, flags,
  // priority and language, initial frames, scale, rate, start, then length.
  constexpr std::size_t kMainHeaderFrames = 16;
  constexpr std::size_t kStreamLength = 32;
  const std::optional<std::size_t> avih = FindChunkData(avi, "avih", 40);
  const std::optional<std::size_t> strh = FindChunkData(avi, "strh", 48);
  if (!avih || !strh) {
    return false;
  }
  WriteLittle32(avi, *avih + kMainHeaderFrames, frames);
  WriteLittle32(avi, *strh + kStreamLength, frames);
  return true;
}

bool SetEveryJpegFrameSize(Bytes& file, std::uint16_t width, std::uint16_t height) {
  // SOF0 marker, length 17, precision 8, then height and width.
  constexpr unsigned char kFrameHeader[] = {0xFF, 0xC0, 0x00, 0x11, 0x08};
  constexpr std::size_t kSizeOffset = sizeof(kFrameHeader);
  bool any = false;
  for (std::size_t at = 0; at + kSizeOffset + 4 <= file.size(); ++at) {
    if (std::memcmp(&file[at], kFrameHeader, sizeof(kFrameHeader)) == 0) {
      WriteBig(file, at + kSizeOffset, height, 2);
      WriteBig(file, at + kSizeOffset + 2, width, 2);
      any = true;
    }
  }
  return any;
}

bool PointDataReferenceAtUrl(Bytes& mp4, const std::string& location) {
  const std::vector<Box> chain = FindChain(mp4, {"moov", "trak", "mdia", "minf", "dinf", "dref"});
  const std::optional<Box> mdat = FindChild(mp4, 0, mp4.size(), "mdat");
  // Growing the movie box moves no sample only when it comes after them.
  if (chain.empty() || !mdat || mdat->offset > chain.front().offset) {
    return false;
  }
  // dref: its header, the entry count, then the entries; the one entry
  // becomes a URL whose flags say the data is not in this file.
  Bytes entry(kFullBoxHeader);
  WriteBig(entry, 0, kFullBoxHeader + location.size() + 1, 4);
  std::memcpy(&entry[4], "url ", 4);
  entry.insert(entry.end(), location.begin(), location.end());
  entry.push_back('\0');

  constexpr std::size_t kEntriesOffset = kFullBoxHeader + 4;
  const Box dref = chain.back();
  const std::size_t old_bytes = dref.size - kEntriesOffset;
  mp4.erase(mp4.begin() + dref.offset + kEntriesOffset, mp4.begin() + dref.offset + dref.size);
  mp4.insert(mp4.begin() + dref.offset + kEntriesOffset, entry.begin(), entry.end());
  WriteBig(mp4, dref.offset + kFullBoxHeader, 1, 4);
  for (const Box& box : chain) {
    WriteBig(mp4, box.offset, box.size - old_bytes + entry.size(), 4);
  }
  return true;
}

}  // namespace hostile_test
