/*
 * Recovers the x264 build number from the first packet of an H.264 stream. NeedsEncoderNotes tells
 * from the codec parameters alone whether the search is worthwhile; ReadEncoderNotes then moves
 * the demuxer and passes the first packet it meets of that stream to X264BuildIn. The caller must
 * seek again before decoding, since packets have been consumed.
 */
#include "reader/search/encoder_notes.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "reader/av_handles.h"
#include "reader/search/stream_seek.h"

namespace platform::reader {

namespace {

// How x264 begins the text of its version note, and FFmpeg's profile values
// of H.264 in 4:4:4 (High 4:4:4 Predictive and CAVLC 4:4:4 Intra).
constexpr char kX264Note[] = "x264 - core ";
constexpr int kHigh444Profile = 244;
constexpr int kCavlc444Profile = 44;

bool IsChroma444(const AVCodecParameters& codec) {
  if (codec.profile == kHigh444Profile || codec.profile == kCavlc444Profile) {
    return true;
  }
  // A format that is not known has no descriptor and counts as not 4:4:4. Grey formats also have
  // zero chroma shifts, so the component count is what rules them out.
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(codec.format));
  return format != nullptr && format->nb_components >= 3 && format->log2_chroma_w == 0 &&
         format->log2_chroma_h == 0;
}

}  // namespace

bool NeedsEncoderNotes(const AVStream& stream) {
  return stream.codecpar != nullptr && stream.codecpar->codec_id == AV_CODEC_ID_H264 &&
         IsChroma444(*stream.codecpar);
}

int X264BuildIn(const AVPacket& packet) {
  if (packet.data == nullptr || packet.size <= 0) {
    return -1;
  }
  const auto* begin = reinterpret_cast<const char*>(packet.data);
  const char* end = begin + packet.size;
  // The packet is binary data with no terminator, so the search is bounded by its size, and the
  // literal's own null is left out of the pattern.
  const char* note = std::search(begin, end, kX264Note, kX264Note + sizeof kX264Note - 1);
  if (note == end) {
    return -1;
  }
  int build = -1;
  for (const char* digit = note + sizeof kX264Note - 1;
       digit < end && *digit >= '0' && *digit <= '9'; ++digit) {
    const int value = *digit - '0';
    // Checked before multiplying, so a number above INT_MAX gives -1 rather than overflowing. For
    // "164" the build goes 1, 16, 164; with no digit it stays -1.
    if (build > (INT_MAX - value) / 10) {
      return -1;
    }
    build = (build < 0 ? 0 : build * 10) + value;
  }
  return build;
}

HRESULT ReadEncoderNotes(AVFormatContext& file, int stream_index, int max_packets,
                         EncoderNotes* notes) {
  *notes = EncoderNotes{};
  const HRESULT sought = SeekToStreamStart(file, stream_index);
  if (FAILED(sought)) {
    return sought;
  }
  const PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) {
    return E_OUTOFMEMORY;
  }
  // Packets of other streams and EAGAIN retries count towards the limit too.
  for (int read = 0; read < max_packets; ++read) {
    const int error = av_read_frame(&file, packet.get());
    if (error == AVERROR(EAGAIN)) {
      continue;
    }
    if (error == AVERROR(ENOMEM)) {
      return E_OUTOFMEMORY;
    }
    if (error < 0) {
      return S_OK;  // no packet within reach: nothing is known
    }
    // Remembered before the unref, which resets the packet's stream_index.
    const bool ours = packet->stream_index == stream_index;
    if (ours) {
      notes->x264_build = X264BuildIn(*packet);
    }
    av_packet_unref(packet.get());
    if (ours) {
      return S_OK;
    }
  }
  return S_OK;
}

}  // namespace platform::reader
