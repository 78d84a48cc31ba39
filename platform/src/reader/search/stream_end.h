// Telling that a moment lies past a stream's last frame from its packets
// alone, without decoding the last GOP.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// Packets read by one scan at most.
inline constexpr int kMaxPacketsScanned = 100000;

// Where the container says the stream ends, in its time base (its start plus
// its duration, or the file's); AV_NOPTS_VALUE when it does not say. An
// estimate: headers can be wrong.
std::int64_t DeclaredStreamEnd(const AVFormatContext& file, const AVStream& stream);

// Reads the stream's packets from its keyframe at or before `from` to the end
// of the file, without decoding, and gives the latest moment any of them
// covers: the largest timestamp (presentation, else decoding) plus that
// packet's duration. S_OK with *end; S_FALSE when there were more than
// kMaxPacketsScanned packets or none; or the demuxer's failure. Leaves the
// demuxer anywhere.
HRESULT ScanStreamEnd(AVFormatContext& file, int stream_index, std::int64_t from,
                      std::int64_t* end);

}  // namespace platform::reader
