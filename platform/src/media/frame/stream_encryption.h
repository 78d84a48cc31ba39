// Telling from what the demuxer declares that a stream's samples are
// encrypted, before anything is decoded.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::media {

// Whether the demuxer says the stream is encrypted: protection-system data
// attached to it (the 'pssh' boxes of an MP4 file, which FFmpeg's mov demuxer
// gives to the stream declared last before them), or the key ID of a
// Matroska/WebM track's ContentEncryption. A Common Encryption MP4 that
// carries no 'pssh' box is not seen here: FFmpeg marks only its packets
// (IsEncryptedPacket).
bool IsEncryptedStream(const AVStream& stream);

// Whether the packet carries the per-sample encryption data FFmpeg's mov
// demuxer attaches to every encrypted sample it hands over undecrypted.
bool IsEncryptedPacket(const AVPacket& packet);

}  // namespace platform::media
