#include "reader/search/stream_encryption.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
}

namespace platform::reader {

namespace {

// The metadata key under which FFmpeg's Matroska demuxer exports the key ID
// of an encrypted track (base64); it sets it for encrypted tracks only.
constexpr char kMatroskaKeyIdTag[] = "enc_key_id";

}  // namespace

bool IsEncryptedStream(const AVStream& stream) {
  return av_dict_get(stream.metadata, kMatroskaKeyIdTag, nullptr, 0) != nullptr;
}

bool IsEncryptedPacket(const AVPacket& packet) {
  return av_packet_get_side_data(&packet, AV_PKT_DATA_ENCRYPTION_INFO, nullptr) != nullptr;
}

}  // namespace platform::reader
