// Writing MP4 files box by box, with sample tables that say whatever the
// caller wants them to say: the movie box first, then one chunk per track in
// the media data.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"

namespace crafted {

// One H.264 video track whose samples all lie in a single chunk.
struct Mp4VideoTrack {
  int width = 0;
  int height = 0;
  ByteString avc_configuration;  // the avcC record
  std::uint32_t timescale = 0;   // ticks a second
  std::uint32_t sample_duration = 1;
  std::uint32_t sample_count = 0;
  // Each sample's size; when empty, every sample is constant_sample_size.
  std::vector<std::uint32_t> sample_sizes;
  std::uint32_t constant_sample_size = 0;
  // Sample numbers (from 1) that are keyframes; when empty, all are.
  std::vector<std::uint32_t> sync_samples;
  // The chunk's bytes, which need not hold what the tables declare.
  ByteString chunk;
};

// The whole file: ftyp, moov with the tracks in order, mdat with their chunks.
ByteString Mp4File(const std::vector<Mp4VideoTrack>& tracks);

}  // namespace crafted
