/*
 * Builds the file in memory from the inside out: helpers return finished byte strings, and Box
 * wraps them once their sizes are known. Mp4File puts ftyp first, then moov, then mdat. Movie
 * gives each track its chunk offset from a running sum of chunk sizes, so it must walk the tracks
 * in the same order in which Mp4File joins their chunks. The sample tables repeat the caller's
 * numbers without comparing them to the chunk bytes. The helpers share no state beyond the
 * constants.
 */
#include "mp4_writer.h"

#include <string_view>

namespace crafted {

namespace {

// A 32-bit size and a four-character type. Mp4File also adds it to step over the header of mdat.
constexpr std::size_t kBoxHeader = 8;
constexpr std::uint32_t kFixedOne16_16 = 0x00010000;
constexpr std::uint16_t kFullVolume8_8 = 0x0100;
constexpr std::uint32_t kScreenResolution72Dpi = 0x00480000;
constexpr std::uint16_t kUndeterminedLanguage = 0x55C4;  // "und", packed
constexpr std::uint16_t kColourDepth24 = 0x0018;
constexpr std::uint32_t kTrackEnabledInMovie = 0x000003;
// With this flag the media data is in the same file, so the "url " box carries no location.
constexpr std::uint32_t kSelfContained = 0x000001;
constexpr std::size_t kCompressorNameBytes = 32;
// The unity matrix of mvhd and tkhd.
constexpr std::uint32_t kUnityMatrix[] = {kFixedOne16_16, 0, 0, 0, kFixedOne16_16, 0, 0, 0,
                                          0x40000000};

// Keeps the low eight bits. U16 and U32 are built on it with the high part first, which gives the
// big-endian order MP4 needs: U32 of 0x00480000 appends 00 48 00 00.
void U8(ByteString& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
}
void U16(ByteString& out, std::uint32_t value) {
  U8(out, value >> 8);
  U8(out, value);
}
void U32(ByteString& out, std::uint32_t value) {
  U16(out, value >> 16);
  U16(out, value);
}
void Zeros(ByteString& out, std::size_t count) {
  out.insert(out.end(), count, 0);
}
void Append(ByteString& out, const ByteString& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The size counts the header as well as the children: Handler's 4 bytes of version and flags and
// 21 of payload make a box of 33. The type must have four characters, since kBoxHeader assumes
// that, and the total must fit in 32 bits.
ByteString Box(std::string_view type, const std::vector<ByteString>& children) {
  ByteString box;
  std::size_t size = kBoxHeader;
  for (const ByteString& child : children) {
    size += child.size();
  }
  U32(box, static_cast<std::uint32_t>(size));
  box.insert(box.end(), type.begin(), type.end());
  for (const ByteString& child : children) {
    Append(box, child);
  }
  return box;
}

// A full box: version 0 and the flags ahead of the payload.
ByteString FullBox(std::string_view type, std::uint32_t flags, const ByteString& payload) {
  ByteString head;
  // The mask keeps the top byte, the version, at zero. Version 0 is what makes the times and
  // durations in the header boxes 32 bits wide.
  U32(head, flags & 0xFFFFFF);
  return Box(type, {head, payload});
}

// In ticks of the track's timescale: 100 samples of 3600 ticks give 360000, or 4 seconds at 90000
// a second. The product wraps modulo 2^32.
std::uint32_t Duration(const Mp4VideoTrack& track) {
  return track.sample_count * track.sample_duration;
}

// Takes timescale and duration from the first track, so tracks must not be empty.
ByteString MovieHeader(const std::vector<Mp4VideoTrack>& tracks) {
  ByteString p;
  Zeros(p, 8);  // creation and modification times
  U32(p, tracks.front().timescale);
  U32(p, Duration(tracks.front()));
  U32(p, kFixedOne16_16);  // rate
  U16(p, kFullVolume8_8);
  Zeros(p, 10);
  for (const std::uint32_t cell : kUnityMatrix) {
    U32(p, cell);
  }
  Zeros(p, 24);                                           // pre_defined
  // Movie numbers the tracks from 1 to tracks.size(), so this is the first free number.
  U32(p, static_cast<std::uint32_t>(tracks.size() + 1));  // next_track_ID
  return FullBox("mvhd", 0, p);
}

ByteString TrackHeader(const Mp4VideoTrack& track, std::uint32_t id) {
  ByteString p;
  Zeros(p, 8);
  U32(p, id);
  Zeros(p, 4);
  // In the movie's timescale, which is the first track's; every track here has the same.
  U32(p, Duration(track));
  Zeros(p, 8);
  Zeros(p, 8);  // layer, alternate group, volume, reserved
  for (const std::uint32_t cell : kUnityMatrix) {
    U32(p, cell);
  }
  // Width and height are 16.16 fixed point: 640 is written as 0x02800000.
  U32(p, static_cast<std::uint32_t>(track.width) << 16);
  U32(p, static_cast<std::uint32_t>(track.height) << 16);
  return FullBox("tkhd", kTrackEnabledInMovie, p);
}

ByteString MediaHeader(const Mp4VideoTrack& track) {
  ByteString p;
  Zeros(p, 8);
  U32(p, track.timescale);
  U32(p, Duration(track));
  U16(p, kUndeterminedLanguage);
  U16(p, 0);
  return FullBox("mdhd", 0, p);
}

ByteString Handler() {
  ByteString p;
  U32(p, 0);
  for (const char c : std::string_view("vide")) {
    U8(p, static_cast<std::uint8_t>(c));
  }
  Zeros(p, 12);
  U8(p, 0);  // empty name
  return FullBox("hdlr", 0, p);
}

// The fixed fields of the avc1 entry take 78 bytes and the avcC box follows directly, so a field
// of the wrong width would make readers look for avcC in the wrong place.
ByteString SampleDescription(const Mp4VideoTrack& track) {
  ByteString entry;
  Zeros(entry, 6);
  U16(entry, 1);  // data_reference_index
  Zeros(entry, 16);
  U16(entry, static_cast<std::uint32_t>(track.width));
  U16(entry, static_cast<std::uint32_t>(track.height));
  U32(entry, kScreenResolution72Dpi);
  U32(entry, kScreenResolution72Dpi);
  U32(entry, 0);
  U16(entry, 1);  // frame_count
  Zeros(entry, kCompressorNameBytes);
  U16(entry, kColourDepth24);
  U16(entry, 0xFFFF);  // pre_defined = -1
  ByteString count;
  U32(count, 1);
  // Version and flags are written by hand here, ahead of the entry count. The parentheses matter:
  // braces would give the two bytes 4 and 0 instead of four zeros.
  return Box("stsd", {ByteString(4, 0), count,
                      Box("avc1", {entry, Box("avcC", {track.avc_configuration})})});
}

// Holds a single data reference, the one that data_reference_index 1 in the sample entry points
// to.
ByteString DataInformation() {
  ByteString count;
  U32(count, 1);
  return Box("dinf", {Box("dref", {ByteString(4, 0), count, FullBox("url ", kSelfContained, {})})});
}

// One run in stts gives all samples the same duration, and one entry in stsc puts them all in
// chunk 1, so stco needs a single offset, counted from the start of the file.
ByteString SampleTables(const Mp4VideoTrack& track, std::uint32_t chunk_offset) {
  ByteString times;
  U32(times, 1);
  U32(times, track.sample_count);
  U32(times, track.sample_duration);

  ByteString chunks;
  U32(chunks, 1);
  U32(chunks, 1);  // first_chunk
  U32(chunks, track.sample_count);
  U32(chunks, 1);  // sample_description_index

  ByteString sizes;
  // A nonzero value here is the size of all samples and no list follows; zero sends the reader to
  // the list. The count after it comes from sample_count, not from the length of the list.
  U32(sizes, track.sample_sizes.empty() ? track.constant_sample_size : 0);
  U32(sizes, track.sample_count);
  for (const std::uint32_t size : track.sample_sizes) {
    U32(sizes, size);
  }

  ByteString offsets;
  U32(offsets, 1);
  U32(offsets, chunk_offset);

  std::vector<ByteString> tables = {SampleDescription(track), FullBox("stts", 0, times),
                                    FullBox("stsc", 0, chunks), FullBox("stsz", 0, sizes),
                                    FullBox("stco", 0, offsets)};
  // Leaving stss out means that all samples are keyframes, whereas a box with no entries would
  // mean that none is.
  if (!track.sync_samples.empty()) {
    ByteString sync;
    U32(sync, static_cast<std::uint32_t>(track.sync_samples.size()));
    for (const std::uint32_t sample : track.sync_samples) {
      U32(sync, sample);
    }
    tables.push_back(FullBox("stss", 0, sync));
  }
  return Box("stbl", tables);
}

ByteString Track(const Mp4VideoTrack& track, std::uint32_t id, std::uint32_t chunk_offset) {
  ByteString video_header;
  Zeros(video_header, 8);  // graphicsmode, opcolor
  const ByteString media_information =
      Box("minf",
          {FullBox("vmhd", 1, video_header), DataInformation(), SampleTables(track, chunk_offset)});
  return Box("trak", {TrackHeader(track, id),
                      Box("mdia", {MediaHeader(track), Handler(), media_information})});
}

// With first_chunk 1000 and chunks of 300 and 200 bytes, the tracks get offsets 1000 and 1300.
// Track numbers start at 1 because zero is not a valid track_ID.
ByteString Movie(const std::vector<Mp4VideoTrack>& tracks, std::uint32_t first_chunk) {
  std::vector<ByteString> children = {MovieHeader(tracks)};
  std::uint32_t offset = first_chunk;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    children.push_back(Track(tracks[i], static_cast<std::uint32_t>(i + 1), offset));
    offset += static_cast<std::uint32_t>(tracks[i].chunk.size());
  }
  return Box("moov", children);
}

}  // namespace

ByteString Mp4File(const std::vector<Mp4VideoTrack>& tracks) {
  ByteString brands;
  // The explicit length is needed because the literal contains zero bytes; without it the view
  // would end after the first "isom". The 16 bytes are the major brand, a four-byte minor version
  // and two compatible brands.
  for (const char c : std::string_view("isom\0\0\2\0isomavc1", 16)) {
    U8(brands, static_cast<std::uint8_t>(c));
  }
  ByteString file = Box("ftyp", {brands});
  // The movie box's size does not depend on the offsets it holds: lay it out
  // once to learn where the media data starts, then again with the offsets.
  const std::size_t movie_size = Movie(tracks, 0).size();
  // At this point file holds only the 24 bytes of ftyp. With a movie box of 600 bytes the first
  // chunk starts at 24 + 600 + 8 = 632, just past the mdat header.
  Append(file, Movie(tracks, static_cast<std::uint32_t>(file.size() + movie_size + kBoxHeader)));
  std::vector<ByteString> chunks;
  for (const Mp4VideoTrack& track : tracks) {
    chunks.push_back(track.chunk);
  }
  Append(file, Box("mdat", chunks));
  return file;
}

}  // namespace crafted
