// One video stream's decoder, driven the way FFmpeg's send/receive API is
// meant to be: send a packet, take every frame it releases.
#pragma once

#include "media/av_handles.h"
#include "media/frame/picture_budget.h"
#include "platform/types.h"

namespace platform::media {

// Threads a decoder may use at most: one per core, up to this many. More
// would hold more frames in flight for a single picture.
inline constexpr int kMaxDecoderThreads = 4;

// Success status of Send when the decoder holds frames not yet taken.
inline constexpr HRESULT kDecoderFull = 2;

// How much decoding a search expects, which decides how the decoder spreads
// its work over the cores.
enum class DecodeSpan {
  kFewFrames,   // threads within a frame (slices, tiles, wavefronts), where the stream has them
  kManyFrames,  // threads over successive frames, which pays off only over a run of them
};

class VideoDecoder {
 public:
  // Finds a decoder for the stream and takes its parameters; nothing is
  // decoded before Start. Its pictures are taken through `budget`, which
  // must outlive them. Failure statuses: no decoder for the codec, memory.
  HRESULT Open(const AVStream& stream, PictureBudget& budget);

  // Starts the decoder: threads as the span suits, pictures beyond the
  // engine's size bounds refused by the decoder itself, frames that are not
  // yet decodable after a seek withheld. Failure statuses: memory, or the
  // decoder's own refusal.
  HRESULT Start(DecodeSpan span);
  bool IsStarted() const { return started_; }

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

  // Whether the budget of pictures made has run out: nothing more will be
  // decoded.
  bool IsOverBudget() const { return budget_ != nullptr && budget_->IsSpent(); }

 private:
  const AVCodec* codec_ = nullptr;
  CodecContextPtr context_;
  const PictureBudget* budget_ = nullptr;
  bool started_ = false;
};

}  // namespace platform::media
