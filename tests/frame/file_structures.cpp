#include "file_structures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "mp4_boxes.h"

namespace frame_tests {

namespace {

// Sample flags: bit 16 marks a sample that is not a sync sample.
constexpr std::uint32_t kNonSyncSample = 0x00010000;

// tfhd: its optional fields, in order, each present under its flag.
constexpr std::uint32_t kTfhdBaseDataOffset = 0x1;    // 8 bytes
constexpr std::uint32_t kTfhdDescriptionIndex = 0x2;  // 4 bytes
constexpr std::uint32_t kTfhdDefaultDuration = 0x8;   // 4 bytes
constexpr std::uint32_t kTfhdDefaultSize = 0x10;      // 4 bytes
constexpr std::uint32_t kTfhdDefaultFlags = 0x20;     // 4 bytes
// trun: its optional fields, then per sample those flagged from 0x100 on.
constexpr std::uint32_t kTrunDataOffset = 0x1;
constexpr std::uint32_t kTrunFirstSampleFlags = 0x4;
constexpr std::uint32_t kTrunSampleDuration = 0x100;
constexpr std::uint32_t kTrunSampleSize = 0x200;
constexpr std::uint32_t kTrunSampleFlags = 0x400;
constexpr std::uint32_t kTrunSampleTimeOffset = 0x800;
// trex: track ID, description index, duration and size come before the flags.
constexpr std::size_t kTrexFlagsAt = kFullBoxHeaderBytes + 16;

std::uint32_t FullBoxFlags(const std::vector<char>& mp4, const Box& box) {
  return ReadBig32(mp4, box.offset + kBoxHeaderBytes) & 0xFFFFFF;
}

bool MarkNonSync(std::vector<char>& mp4, std::size_t at, const Box& within) {
  if (at + 4 > within.offset + within.size) {
    return false;
  }
  WriteBig(mp4, at, ReadBig32(mp4, at) | kNonSyncSample, 4);
  return true;
}

bool ForgetTfhdSync(std::vector<char>& mp4, const Box& tfhd) {
  const std::uint32_t flags = FullBoxFlags(mp4, tfhd);
  if ((flags & kTfhdDefaultFlags) == 0) {
    return true;
  }
  std::size_t at = tfhd.offset + kFullBoxHeaderBytes + 4;  // past the track ID
  at += (flags & kTfhdBaseDataOffset) != 0 ? 8 : 0;
  for (const std::uint32_t field :
       {kTfhdDescriptionIndex, kTfhdDefaultDuration, kTfhdDefaultSize}) {
    at += (flags & field) != 0 ? 4 : 0;
  }
  return MarkNonSync(mp4, at, tfhd);
}

bool ForgetTrunSync(std::vector<char>& mp4, const Box& trun) {
  const std::uint32_t flags = FullBoxFlags(mp4, trun);
  const std::uint32_t samples = ReadBig32(mp4, trun.offset + kFullBoxHeaderBytes);
  std::size_t at = trun.offset + kFullBoxHeaderBytes + 4;
  at += (flags & kTrunDataOffset) != 0 ? 4 : 0;
  if ((flags & kTrunFirstSampleFlags) != 0) {
    if (!MarkNonSync(mp4, at, trun)) {
      return false;
    }
    at += 4;
  }
  if ((flags & kTrunSampleFlags) == 0) {
    return true;
  }
  std::size_t flags_offset = 0;
  std::size_t stride = 0;
  for (const std::uint32_t field :
       {kTrunSampleDuration, kTrunSampleSize, kTrunSampleFlags, kTrunSampleTimeOffset}) {
    if (field == kTrunSampleFlags) {
      flags_offset = stride;
    }
    stride += (flags & field) != 0 ? 4 : 0;
  }
  for (std::uint32_t i = 0; i < samples; ++i) {
    if (!MarkNonSync(mp4, at + i * stride + flags_offset, trun)) {
      return false;
    }
  }
  return true;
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

bool ForgetSyncSamples(std::vector<char>& mp4) {
  const std::optional<Box> trex = FindPath(mp4, {"moov", "mvex", "trex"});
  if (!trex || !MarkNonSync(mp4, trex->offset + kTrexFlagsAt, *trex)) {
    return false;
  }
  int runs = 0;
  for (const Box& top : ChildBoxes(mp4, 0, mp4.size())) {
    if (IsBoxType(mp4, top, "mfra")) {
      std::memcpy(&mp4[top.offset + 4], "free", 4);
    }
    if (!IsBoxType(mp4, top, "moof")) {
      continue;
    }
    for (const Box& traf : ChildBoxes(mp4, top.offset + kBoxHeaderBytes, top.offset + top.size)) {
      if (!IsBoxType(mp4, traf, "traf")) {
        continue;
      }
      for (const Box& box :
           ChildBoxes(mp4, traf.offset + kBoxHeaderBytes, traf.offset + traf.size)) {
        const bool tfhd = IsBoxType(mp4, box, "tfhd");
        const bool trun = IsBoxType(mp4, box, "trun");
        if ((tfhd && !ForgetTfhdSync(mp4, box)) || (trun && !ForgetTrunSync(mp4, box))) {
          return false;
        }
        runs += trun ? 1 : 0;
      }
    }
  }
  return runs > 0;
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
