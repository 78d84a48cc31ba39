// Files made to exhaust a reader: each is small on disk and quick to write,
// and each makes a naive reader allocate gigabytes, decode for hours or read
// for ever. Written into a folder the caller owns; every function returns
// the file and the time to ask for that makes it bite, or an empty path when
// the file could not be written.
#pragma once

#include <filesystem>

#include "h264_bitstream.h"
#include "mp4_writer.h"

namespace crafted {

struct CraftedFile {
  std::filesystem::path file;
  int seconds = 0;  // the time to ask the tool for
};

// 8192×8192 with 16 reference pictures, then P pictures that keep all of
// them alive: every picture the decoder holds is full size, 100 MB at 4:2:0
// 8 bits and 400 MB at 4:4:4 14 bits. MP4.
CraftedFile PictureBufferBomb(const std::filesystem::path& folder, H264Layout layout);

// How a single stream is stored.
enum class Wrapping {
  kMp4,      // its size declared up front in the sample description
  kRawH264,  // an Annex B elementary stream: only the stream itself says its size
};

// 16384×16000 at 4:4:4 14 bits: beyond the tool's largest picture, but a
// reader that probes the stream decodes a picture (1.5 GB) before it learns
// the size.
CraftedFile OversizeProbeBomb(const std::filesystem::path& folder, Wrapping wrapping);

// Four copies of an 8192×8192 4:4:4 14-bit stream in one transport stream,
// which a prober decodes one after the other.
CraftedFile FourStreamProbeBomb(const std::filesystem::path& folder);

// An 8192×8192 picture followed by 100,000 P pictures (an hour at 25 a
// second) that copy it, asked for near the end. MP4.
CraftedFile DecodeTimeBomb(const std::filesystem::path& folder);

// An MP4 of under a kilobyte a track whose sample tables declare 89 million
// one-byte samples in each of `tracks` video tracks: a reader that indexes
// every sample allocates 2 GB a track. FFmpeg's index entry is 24 bytes:
// this many stay just under its 2 GiB allocation ceiling. Fewer samples make
// the same file at a size that can be read.
inline constexpr std::uint32_t kIndexBombSamples = 89'000'000;
CraftedFile IndexBomb(const std::filesystem::path& folder, int tracks,
                      std::uint32_t samples = kIndexBombSamples);

// A short valid Matroska file (made by ffmpeg) followed by a sparse hole of
// 100 GB of zeros, asked for past its end: a reader that searches on for the
// next cluster reads them all.
CraftedFile JunkAfterEnd(const std::filesystem::path& folder);

// A short valid transport stream whose DVB service name starts with a
// character-table selector (0x10 0x00 0x09: ISO/IEC 8859-9), which a reader
// that converts names loads a gconv module for. Asked for inside it: it
// holds a picture there.
CraftedFile ServiceNameInTurkish(const std::filesystem::path& folder);

// A level 6.2 conformant 7680×4320 4:2:0 stream with 4 reference pictures,
// asked for in the middle: what the tool must keep reading.
CraftedFile Level62Control(const std::filesystem::path& folder);
// The side of the large pictures of the bombs above.
inline constexpr int kLargeSide = 8192;

inline constexpr int kControlWidth = 7680;
inline constexpr int kControlHeight = 4320;
// The small valid files above (JunkAfterEnd, ServiceNameInTurkish).
inline constexpr int kSmallWidth = 160;
inline constexpr int kSmallHeight = 96;

// The MP4 track that carries the recipe's stream, one sample a picture.
Mp4VideoTrack AvcTrack(const H264Recipe& recipe);

}  // namespace crafted
