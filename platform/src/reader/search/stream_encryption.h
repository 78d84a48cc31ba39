// Telling from what the demuxer declares that a stream's samples are
// encrypted, before anything is decoded.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::reader {

// Whether the demuxer says the stream is encrypted: the key ID of a
// Matroska/WebM track's ContentEncryption. An MP4 file is told by its
// samples alone (IsEncryptedPacket), whatever protection-system data
// ('pssh' boxes) it carries: streamed MP4 often carries them in a file whose
// first samples are clear, and such samples make a picture.
bool IsEncryptedStream(const AVStream& stream);

// Whether the packet carries the per-sample encryption data FFmpeg's mov
// demuxer attaches to every encrypted sample it hands over undecrypted.
bool IsEncryptedPacket(const AVPacket& packet);

}  // namespace platform::reader
