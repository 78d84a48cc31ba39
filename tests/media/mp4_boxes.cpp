/*
 * Loads a whole MP4 file into memory, finds boxes by walking their sizes, changes part of the
 * movie box and writes the result. Both public functions first check that the movie box follows
 * the media data: sample offsets are file positions, so edits behind the samples leave them right.
 * One edit reorders children and keeps the total size; the other changes the length of a nested
 * box and must correct every box around it. A failed check returns false before anything is
 * written.
 */
#include "mp4_boxes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace media_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The offset is that of the box's header in the file, and the size includes the 8-byte header, so
// the contents run from offset + 8 to offset + size.
struct Box {
  std::size_t offset;
  std::size_t size;
};

// MP4 numbers are big-endian: the bytes 00 00 01 0A give 266. The caller makes sure that four
// bytes are there.
std::uint32_t ReadU32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void WriteU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

void AppendU16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

void AppendU32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
  }
}

void AppendText(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void AppendZeros(Bytes& bytes, std::size_t count) {
  bytes.insert(bytes.end(), count, 0);
}

std::optional<Bytes> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The children of the box region [begin, end), in order.
std::vector<std::pair<std::string, Box>> Children(const Bytes& bytes, std::size_t begin,
                                                  std::size_t end) {
  std::vector<std::pair<std::string, Box>> children;
  while (begin + 8 <= end) {
    const std::size_t size = ReadU32(bytes, begin);
    // Sizes 0 and 1 have special meanings in MP4 (to the end of the file, 64-bit size follows) and
    // are not handled here. The walk stops at them, or at a box that overruns its parent, and
    // returns the children found so far; without this a size of 0 would loop forever.
    if (size < 8 || begin + size > end) {
      break;
    }
    children.emplace_back(std::string(bytes.begin() + begin + 4, bytes.begin() + begin + 8),
                          Box{begin, size});
    begin += size;
  }
  return children;
}

// The chain of first boxes along `path` from the top level, or empty.
std::vector<Box> FindChain(const Bytes& bytes, const std::vector<std::string>& path) {
  std::vector<Box> chain;
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  for (const std::string& type : path) {
    bool found = false;
    for (const auto& [child_type, box] : Children(bytes, begin, end)) {
      if (child_type == type) {
        chain.push_back(box);
        // The search narrows to this box's contents for the next name. Skipping 8 bytes suits
        // boxes whose children follow the header directly, so a box with fields of its own can
        // only be the last in the path.
        begin = box.offset + 8;
        end = box.offset + box.size;
        found = true;
        break;
      }
    }
    if (!found) {
      return {};
    }
  }
  return chain;
}

// Both boxes must be present at the top level. If a type occurs more than once, the last one's
// offset is compared.
bool MovieFollowsMediaData(const Bytes& bytes) {
  std::optional<std::size_t> mdat;
  std::optional<std::size_t> moov;
  for (const auto& [type, box] : Children(bytes, 0, bytes.size())) {
    if (type == "mdat") {
      mdat = box.offset;
    } else if (type == "moov") {
      moov = box.offset;
    }
  }
  return mdat && moov && *mdat < *moov;
}

// A QuickTime alias record naming `sibling` one level down from the folder
// the referring file is in (the layout FFmpeg's demuxer reads).
Bytes AliasEntry(const std::string& sibling) {
  constexpr std::size_t kNameField = 63;
  constexpr std::size_t kVolumeField = 27;
  constexpr std::uint16_t kAbsolutePathRecord = 2;
  constexpr std::uint16_t kEndRecord = 0xFFFF;
  Bytes body;
  AppendZeros(body, 10);
  body.push_back(0);  // volume name length
  AppendZeros(body, kVolumeField);
  AppendZeros(body, 12);
  body.push_back(static_cast<std::uint8_t>(sibling.size()));
  AppendText(body, sibling);
  // The name field has a fixed width: the 9 bytes of "inner.mp4" are followed by 54 zeros. A name
  // over 63 bytes would make this count wrap, so the caller must rule it out.
  AppendZeros(body, kNameField - sibling.size());
  AppendZeros(body, 16);
  AppendU16(body, 1);  // levels up from the alias
  AppendU16(body, 1);  // levels down to the target
  AppendZeros(body, 16);
  std::string path = "/volume/" + sibling;
  // Record data is padded to an even length, and the length written below includes the padding:
  // "/volume/inner.mp4" has 17 bytes and is stored as 18.
  if (path.size() % 2 != 0) {
    path.push_back('\0');
  }
  AppendU16(body, kAbsolutePathRecord);
  AppendU16(body, static_cast<std::uint16_t>(path.size()));
  AppendText(body, path);
  AppendU16(body, kEndRecord);
  AppendU16(body, 0);

  Bytes entry;
  // The 12 bytes are the size, the type, and the version and flags, four each.
  AppendU32(entry, static_cast<std::uint32_t>(12 + body.size()));
  AppendText(entry, "alis");
  AppendU32(entry, 0);  // version and flags: the data is elsewhere
  entry.insert(entry.end(), body.begin(), body.end());
  return entry;
}

}  // namespace

bool MoveUserDataFirst(const std::filesystem::path& in, const std::filesystem::path& out) {
  std::optional<Bytes> bytes = ReadAll(in);
  if (!bytes || !MovieFollowsMediaData(*bytes)) {
    return false;
  }
  const std::vector<Box> moov = FindChain(*bytes, {"moov"});
  if (moov.empty()) {
    return false;
  }
  const std::size_t begin = moov[0].offset + 8;
  const std::size_t end = moov[0].offset + moov[0].size;
  Bytes header;
  Bytes user_data;
  Bytes rest;
  for (const auto& [type, box] : Children(*bytes, begin, end)) {
    Bytes& into = type == "mvhd" ? header : type == "udta" ? user_data : rest;
    into.insert(into.end(), bytes->begin() + box.offset, bytes->begin() + box.offset + box.size);
  }
  // Without user data there is nothing to move. A sum short of the region means the walk stopped
  // early, and copying back would then lose or misplace bytes.
  if (user_data.empty() || header.size() + user_data.size() + rest.size() != end - begin) {
    return false;
  }
  Bytes reordered = header;
  reordered.insert(reordered.end(), user_data.begin(), user_data.end());
  reordered.insert(reordered.end(), rest.begin(), rest.end());
  // The new order fills exactly the old region, so no box size needs changing.
  std::copy(reordered.begin(), reordered.end(), bytes->begin() + begin);
  return WriteAll(out, *bytes);
}

bool PointDataReferenceAt(const std::filesystem::path& in, const std::filesystem::path& out,
                          const std::string& sibling) {
  std::optional<Bytes> bytes = ReadAll(in);
  if (!bytes || !MovieFollowsMediaData(*bytes) || sibling.size() > 63) {
    return false;
  }
  const std::vector<Box> chain =
      FindChain(*bytes, {"moov", "trak", "mdia", "minf", "dinf", "dref"});
  if (chain.empty()) {
    return false;
  }
  // dref: header, version and flags, entry count, then the entries; the one
  // entry becomes the alias.
  constexpr std::size_t kEntriesOffset = 16;
  const Box dref = chain.back();
  const Bytes entry = AliasEntry(sibling);
  const std::size_t old_entries = dref.size - kEntriesOffset;
  bytes->erase(bytes->begin() + dref.offset + kEntriesOffset,
               bytes->begin() + dref.offset + dref.size);
  bytes->insert(bytes->begin() + dref.offset + kEntriesOffset, entry.begin(), entry.end());
  WriteU32(*bytes, dref.offset + 12, 1);
  // This may wrap when the new entry is shorter, but the addition below wraps back: replacing 200
  // bytes by 188 still lowers each size by 12.
  const std::size_t grown = entry.size() - old_entries;
  // The chain holds dref and each box around it, and all grow by the same amount. Their headers
  // lie before the edited bytes, so the stored offsets still hold.
  for (const Box& box : chain) {
    WriteU32(*bytes, box.offset, static_cast<std::uint32_t>(box.size + grown));
  }
  return WriteAll(out, *bytes);
}

}  // namespace media_test
