#include "reader/search/video_decoder.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

#include "picture/limits.h"
#include "reader/av_status.h"
#include "reader/colour/colour_details.h"

namespace platform::reader {

namespace {

// Above this many pixels a picture, threads across frames cost more memory
// than they save time: each keeps its own set of pictures (about 12 MB each at
// 2160p), while threads within a frame share one.
constexpr std::int64_t kMaxFrameThreadPixels = 2560 * 1440;

DecoderResult ResultOf(int error) {
  if (error >= 0) {
    return {DecoderFlow::kDone, S_OK};
  }
  if (error == AVERROR(EAGAIN)) {
    return {DecoderFlow::kAgain, S_OK};
  }
  if (error == AVERROR_EOF) {
    return {DecoderFlow::kEnded, S_OK};
  }
  return {DecoderFlow::kFailed, StatusFromAvError(error)};
}

}  // namespace

HRESULT VideoDecoder::Open(const AVStream& stream, PictureBudget& budget) {
  codec_ = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec_ == nullptr) {
    return StatusFromAvError(AVERROR_DECODER_NOT_FOUND);
  }
  context_.reset(avcodec_alloc_context3(codec_));
  if (context_ == nullptr) {
    return E_OUTOFMEMORY;
  }
  const int error = avcodec_parameters_to_context(context_.get(), stream.codecpar);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  context_->pkt_timebase = stream.time_base;
  budget.Attach(*context_);
  budget_ = &budget;
  return S_OK;
}

HRESULT VideoDecoder::Start(DecodeSpan span) {
  context_->thread_count = std::clamp(av_cpu_count(), 1, kMaxDecoderThreads);
  const bool large = std::int64_t{context_->width} * context_->height > kMaxFrameThreadPixels;
  const bool across_frames = span == DecodeSpan::kManyFrames && !large;
  context_->thread_type = across_frames ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  if (!across_frames && context_->codec_id == AV_CODEC_ID_AV1) {
    // The AV1 decoder takes no thread type: one frame in flight is how it is
    // told to spread a frame's work instead (a 1080p keyframe: 19 against
    // 27 MiB, as fast). Other decoders read the flag as "do not reorder".
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  }
  context_->max_pixels = picture::kMaxPicturePixels;
  // After a seek, frames that refer to pictures before the keyframe are
  // broken; the decoder is to hold them back rather than show them.
  context_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  context_->flags2 &= ~AV_CODEC_FLAG2_SHOW_ALL;
  // A picture may start a few columns into the coded frame (Theora's picture
  // offset, an H.264 or HEVC left crop). Kept aligned, libavcodec would leave
  // such a crop undone and hand over the wider frame, which then shows
  // squeezed. Every reader of a frame here takes planes at any address.
  context_->flags |= AV_CODEC_FLAG_UNALIGNED;
  if (notes_.x264_build >= 0) {
    // The H.264 decoder's own option for it; other decoders have none, and
    // keep no note of it.
    av_opt_set_int(context_.get(), "x264_build", notes_.x264_build, AV_OPT_SEARCH_CHILDREN);
  }
  const int error = avcodec_open2(context_.get(), codec_, nullptr);
  started_ = error >= 0;
  return StatusFromAvError(error);
}

void VideoDecoder::Flush() {
  avcodec_flush_buffers(context_.get());
}

void VideoDecoder::SkipNonReferenceFrames(bool skip) {
  context_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

void VideoDecoder::ShowUnrecoveredFrames(bool show) {
  // Read as each frame comes out, and passed on to frame threads with each
  // packet, as skip_frame is.
  if (show) {
    context_->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  } else {
    context_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  }
}

DecoderResult VideoDecoder::Send(const AVPacket* packet) {
  return ResultOf(avcodec_send_packet(context_.get(), packet));
}

DecoderResult VideoDecoder::Receive(AVFrame* frame) {
  const DecoderResult result = ResultOf(avcodec_receive_frame(context_.get(), frame));
  if (result.flow == DecoderFlow::kDone) {
    ForgetUnnamedColourCodes(*frame);
  }
  return result;
}

}  // namespace platform::reader
