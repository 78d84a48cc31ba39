// One video stream's decoder, driven the way FFmpeg's send/receive API is
// meant to be: send a packet, take every frame it releases.
#pragma once

#include "media/av_handles.h"
#include "platform/types.h"

namespace platform::media {

// Threads a decoder may use; the machines this runs on have two cores.
inline constexpr int kDecoderThreads = 2;

// Success status of Send when the decoder holds frames not yet taken.
inline constexpr HRESULT kDecoderFull = 2;

class VideoDecoder {
 public:
  // Opens a decoder for the stream: slice threads, pictures beyond
  // the engine's size bounds refused by the decoder itself, frames that are
  // not yet decodable after a seek withheld. Failure statuses: no decoder for
  // the codec, memory, or the decoder's own refusal.
  HRESULT Open(const AVStream& stream);

  // Forgets everything sent so far, as after a seek.
  void Flush();

  // Whether the next packets' frames may be dropped when no other frame
  // refers to them.
  void SkipNonReferenceFrames(bool skip);

  // Sends one packet, or the end of the stream when packet is null.
  // S_OK; kDecoderFull when its frames must be taken first (then send the
  // packet again); S_FALSE when the decoder has ended; or its failure.
  HRESULT Send(const AVPacket* packet);

  // Takes the next finished frame into *frame: S_OK with one, S_FALSE when
  // the decoder needs more input or has ended, or the decoder's failure.
  HRESULT Receive(AVFrame* frame);

 private:
  CodecContextPtr context_;
};

}  // namespace platform::media
