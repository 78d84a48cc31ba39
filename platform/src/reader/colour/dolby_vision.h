// Dolby Vision streams that only a Dolby Vision decoder can show.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::reader {

// Whether the stream's Dolby Vision configuration (MP4's dvcC/dvvC box,
// Matroska's block addition mapping) says its base layer is compatible with
// no other signal: profile 5 (and 10.0 in AV1, and the early profiles),
// whose pictures are coded in Dolby's own IPT colour space and reshaped by
// metadata in every frame. Read as the BT.2020 video their headers claim,
// they come out green and purple. Profiles 7, 8.x and 9 carry an HDR10, HLG
// or SDR base layer that is read as such, and are not refused.
bool NeedsDolbyVisionReshaping(const AVStream& stream);

}  // namespace platform::reader
