#include "reader/search/picture_budget.h"

#include <new>

namespace platform::reader {

namespace {

// What a picture's release must give back, carried by the buffer that
// stands in for its first plane.
struct Ticket {
  PictureBudget* budget;
  AVBufferRef* plane;  // the decoder pool's own reference
  std::int64_t bytes;
};

std::int64_t PictureBytes(const AVFrame& frame) {
  std::int64_t bytes = 0;
  for (const AVBufferRef* buffer : frame.buf) {
    if (buffer != nullptr) {
      bytes += static_cast<std::int64_t>(buffer->size);
    }
  }
  for (int index = 0; index < frame.nb_extended_buf; ++index) {
    bytes += static_cast<std::int64_t>(frame.extended_buf[index]->size);
  }
  return bytes;
}

}  // namespace

void PictureBudget::Attach(AVCodecContext& context) {
  context.opaque = this;
  context.get_buffer2 = &PictureBudget::GetBuffer;
}

bool PictureBudget::Take(std::int64_t bytes) {
  if (made_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMaxMadePictureBytes) {
    spent_.store(true, std::memory_order_relaxed);
    return false;
  }
  if (held_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMaxHeldPictureBytes) {
    Return(bytes);
    return false;
  }
  return true;
}

int PictureBudget::GetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* budget = static_cast<PictureBudget*>(context->opaque);
  int error = avcodec_default_get_buffer2(context, frame, flags);
  if (error < 0) {
    return error;
  }
  const std::int64_t bytes = PictureBytes(*frame);
  if (frame->buf[0] == nullptr || !budget->Take(bytes)) {
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
  }
  // The first plane's reference is exchanged for one whose release returns
  // the picture's bytes: every plane of a picture is released together.
  auto* ticket = new (std::nothrow) Ticket{budget, frame->buf[0], bytes};
  AVBufferRef* stand_in = ticket == nullptr
                              ? nullptr
                              : av_buffer_create(frame->buf[0]->data, frame->buf[0]->size,
                                                 &PictureBudget::GiveBack, ticket, 0);
  if (stand_in == nullptr) {
    delete ticket;
    budget->Return(bytes);
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
  }
  frame->buf[0] = stand_in;
  return 0;
}

void PictureBudget::GiveBack(void* opaque, std::uint8_t* /*data*/) {
  auto* ticket = static_cast<Ticket*>(opaque);
  av_buffer_unref(&ticket->plane);
  ticket->budget->Return(ticket->bytes);
  delete ticket;
}

}  // namespace platform::reader
