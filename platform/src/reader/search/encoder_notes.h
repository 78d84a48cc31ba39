// Notes an encoder leaves once, in the stream's first packet, that a decoder
// needs for every later frame. A decoder that starts at a later keyframe
// never sees them; a player that starts at 0 does. x264 writes its build
// number there, and FFmpeg's H.264 decoder works around the bugs of older
// builds by it: a 4:4:4 stream from one decodes to garbage without it.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace platform::reader {

// What is known of the encoder that made a stream.
struct EncoderNotes {
  int x264_build = -1;  // -1: not known
};

// Whether the stream's decoder depends on notes only its first packet
// carries: H.264 in 4:4:4, whose workarounds for older x264 builds change
// how every picture is predicted and filtered.
bool NeedsEncoderNotes(const AVStream& stream);

// The x264 build number the packet's "x264 - core N" note gives, or -1.
int X264BuildIn(const AVPacket& packet);

// Reads the notes from the stream's first packet: seeks to the stream's
// start and reads until its first packet, at most `max_packets` packets.
// The demuxer is left anywhere. S_OK with what was found (nothing, when the
// stream has no packet within reach); E_OUTOFMEMORY; or the demuxer's
// failure to seek.
HRESULT ReadEncoderNotes(AVFormatContext& file, int stream_index, int max_packets,
                         EncoderNotes* notes);

}  // namespace platform::reader
