#include "media/frame/video_decoder.h"

#include "media/av_status.h"
#include "media/frame/picture_limits.h"

namespace platform::media {

HRESULT VideoDecoder::Open(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    return StatusFromAvError(AVERROR_DECODER_NOT_FOUND);
  }
  context_.reset(avcodec_alloc_context3(codec));
  if (context_ == nullptr) {
    return E_OUTOFMEMORY;
  }
  int error = avcodec_parameters_to_context(context_.get(), stream.codecpar);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  context_->pkt_timebase = stream.time_base;
  context_->thread_count = kDecoderThreads;
  // Slice threads only: when an allocation fails while frame threads hand
  // pictures to each other, FFmpeg 5.1 leaks, and its H.264 decoder aborts
  // the process on an assertion.
  context_->thread_type = FF_THREAD_SLICE;
  context_->max_pixels = kMaxPicturePixels;
  // After a seek, frames that refer to pictures before the keyframe are
  // broken; the decoder is to hold them back rather than show them.
  context_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  context_->flags2 &= ~AV_CODEC_FLAG2_SHOW_ALL;
  error = avcodec_open2(context_.get(), codec, nullptr);
  return StatusFromAvError(error);
}

void VideoDecoder::Flush() {
  avcodec_flush_buffers(context_.get());
}

void VideoDecoder::SkipNonReferenceFrames(bool skip) {
  context_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

HRESULT VideoDecoder::Send(const AVPacket* packet) {
  const int error = avcodec_send_packet(context_.get(), packet);
  if (error == AVERROR(EAGAIN)) {
    return kDecoderFull;
  }
  if (error == AVERROR_EOF) {
    return S_FALSE;
  }
  return StatusFromAvError(error);
}

HRESULT VideoDecoder::Receive(AVFrame* frame) {
  const int error = avcodec_receive_frame(context_.get(), frame);
  if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
    return S_FALSE;
  }
  return StatusFromAvError(error);
}

}  // namespace platform::media
