// The reader process's side of the detector: everything a hostile file can
// steer (demuxing, probing, decoding, conversion) runs here, confined
// (confine/confined_child.h).
#pragma once

#include <cstddef>

#include "media/local_file.h"
#include "platform/types.h"

namespace platform::media {

// Opens `file` with an allowed demuxer and answers over `channel` as
// reader_protocol.h says: the file's streams, then one frame's bitmap.
// Returns when done or when the detector has gone.
void ServeReader(LocalFile& file, int channel);

}  // namespace platform::media
