// Writing MPEG transport streams: one program of H.264 video streams, each
// access unit in a PES packet of its own with a presentation time, and
// optionally a DVB service description naming the program.
#pragma once

#include <optional>
#include <vector>

#include "bit_writer.h"

namespace crafted {

struct TsProgram {
  // Each stream's Annex B access units, interleaved one unit of each in turn.
  std::vector<std::vector<ByteString>> streams;
  int frame_rate = 25;
  // The service name's bytes exactly as the SDT carries them, a leading
  // character-table selector included; no SDT when absent.
  std::optional<ByteString> service_name;
};

ByteString TsFile(const TsProgram& program);

}  // namespace crafted
