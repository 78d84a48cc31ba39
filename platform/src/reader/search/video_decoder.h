// One video stream's decoder, driven the way FFmpeg's send/receive API is
// meant to be: send a packet, take every frame it releases.
#pragma once

#include "platform/types.h"
#include "reader/av_handles.h"
#include "reader/search/encoder_notes.h"
#include "reader/search/picture_budget.h"

namespace platform::reader {

// Threads a decoder may use at most: one per core, up to this many. More
// would hold more frames in flight for a single picture.
inline constexpr int kMaxDecoderThreads = 4;

// What a call to Send or Receive came to: FFmpeg's send/receive flow, typed.
enum class DecoderFlow {
  kDone,    // Send: the packet was taken. Receive: the frame was given.
  kAgain,   // Send: frames must be taken first, then the same packet sent again.
            // Receive: no frame until more input is sent.
  kEnded,   // the end of the stream was sent before: nothing more goes in, and
            // (Receive) every frame has come out
  kFailed,  // the decoder's failure is in the result's status
};

struct DecoderResult {
  DecoderFlow flow = DecoderFlow::kFailed;
  HRESULT failure = E_FAIL;  // a failure status with kFailed; S_OK otherwise
};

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
  // What the stream's first packet says of its encoder, for a decoder that
  // may start at a later keyframe; taken before Start.
  void TakeNotes(const EncoderNotes& notes) { notes_ = notes; }
  bool IsStarted() const { return started_; }

  // Forgets everything sent so far, as after a seek.
  void Flush();

  // Whether the next packets' frames may be dropped when no other frame
  // refers to them.
  void SkipNonReferenceFrames(bool skip);

  // Whether the frames of the next packets that the decoder does not count
  // as recovered (H.264 before an IDR picture or a recovery point) are
  // handed over rather than withheld: flagged AV_FRAME_FLAG_CORRUPT where
  // they come out in the course of decoding, unflagged where they come out
  // as the stream ends. Withheld unless asked for.
  void ShowUnrecoveredFrames(bool show);

  // Sends one packet, or the end of the stream when packet is null: kDone,
  // kAgain, kEnded (nothing more is taken), or kFailed with the decoder's
  // failure. The packet stays the caller's.
  DecoderResult Send(const AVPacket* packet);

  // Takes the next finished frame into *frame (which must hold none): kDone
  // with one, kAgain, kEnded, or kFailed with the decoder's failure. Colour
  // codes the stream gave that FFmpeg names none for come as unspecified.
  DecoderResult Receive(AVFrame* frame);

  // Whether the decoder holds frames back to put them in presentation order,
  // as far as it knows yet (it can find out while decoding).
  bool ReordersFrames() const { return context_ != nullptr && context_->has_b_frames > 0; }

  // Whether the budget of pictures made has run out: nothing more will be
  // decoded.
  bool IsOverBudget() const { return budget_ != nullptr && budget_->IsSpent(); }

 private:
  const AVCodec* codec_ = nullptr;
  CodecContextPtr context_;
  const PictureBudget* budget_ = nullptr;
  bool started_ = false;
  EncoderNotes notes_;
};

}  // namespace platform::reader
