// What a decoder may spend on pictures: the memory of those it holds at once
// and the bytes of all it makes. The first bounds a stream that declares
// many large reference pictures; the second, one whose cheap frames (all
// skipped blocks) each cost a full picture to make.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::reader {

// Pictures held at once: an 8K stream at 10 bits needs about 100 MiB a
// picture, and the level limits let it keep six or so; a larger need fails
// the decode instead of reaching the reader's memory limit.
inline constexpr std::int64_t kMaxHeldPictureBytes = std::int64_t{768} << 20;
// Pictures made in one search: a ten-second interval between keyframes of
// 4K video at 60 frames a second makes 7.5 GB; twice that is allowed.
inline constexpr std::int64_t kMaxMadePictureBytes = std::int64_t{16} << 30;

class PictureBudget {
 public:
  // Makes `context` take its pictures through this budget, which must
  // outlive every picture the context makes (the frames it hands out too).
  void Attach(AVCodecContext& context);

  // Whether a picture was refused because the budget of pictures made ran
  // out (the held budget only fails single pictures, as memory would).
  bool IsSpent() const { return spent_.load(std::memory_order_relaxed); }

 private:
  static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);
  static void GiveBack(void* opaque, std::uint8_t* data);
  // Takes `bytes` for a new picture; false when it would overrun.
  bool Take(std::int64_t bytes);
  void Return(std::int64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

  // Decoders with threads ask for and release pictures on several threads.
  std::atomic<std::int64_t> held_{0};
  std::atomic<std::int64_t> made_{0};
  std::atomic<bool> spent_{false};
};

}  // namespace platform::reader
