// The least work that answers one of the benchmark's cases, for its floor
// column: open the file, seek to the keyframe before the time, read the
// packets up to it and decode only the frames the picture depends on. No
// colour conversion, no JPEG, and no process start: the time is taken inside
// and printed in milliseconds. Linked with the same FFmpeg as the tool, and
// decoding on a heap laid out as the tool's reader lays out its own.
//
// Usage: floor VIDEO SECONDS. Exit 0 with the time printed, 1 when the frame
// could not be decoded.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "picture/heap.h"
#include "reader/av_handles.h"

namespace {

constexpr int kSeekAttempts = 8;  // the last from 32 s before the time

using platform::reader::FramePtr;
using platform::reader::PacketPtr;
using InputPtr = platform::reader::FormatContextPtr;
using CodecPtr = platform::reader::CodecContextPtr;

// The video stream; its parameters are probed (which decodes a frame) only
// where the container's header does not give them, as in MPEG-TS.
int OpenVideo(const char* path, InputPtr* file) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path, nullptr, nullptr) < 0) {
    return -1;
  }
  file->reset(opened);
  int index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 || opened->streams[index]->codecpar->width <= 0 ||
      opened->start_time == AV_NOPTS_VALUE) {
    if (avformat_find_stream_info(opened, nullptr) < 0) {
      return -1;
    }
    index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }
  return index;
}

// Every packet of the stream from the keyframe the seek to `from` lands on
// until one that decodes after `target`; *answer is the last presentation
// time at or before it, the frame on screen.
bool ReadPackets(AVFormatContext& file, int index, std::int64_t from, std::int64_t target,
                 std::vector<PacketPtr>* packets, std::int64_t* answer) {
  packets->clear();
  if (av_seek_frame(&file, index, from, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  *answer = AV_NOPTS_VALUE;
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr || av_read_frame(&file, packet.get()) < 0) {
      break;
    }
    if (packet->stream_index != index ||
        (packets->empty() && (packet->flags & AV_PKT_FLAG_KEY) == 0)) {
      continue;
    }
    const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (dts != AV_NOPTS_VALUE && dts > target) {
      break;  // it and everything after it come after the target
    }
    if (packet->pts != AV_NOPTS_VALUE && packet->pts <= target &&
        (*answer == AV_NOPTS_VALUE || packet->pts > *answer)) {
      *answer = packet->pts;
    }
    packets->push_back(std::move(packet));
  }
  return *answer != AV_NOPTS_VALUE;
}

// Decodes until the frame at `answer` comes out. The frames before it that
// nothing refers to are not decoded (where the decoder honours that).
bool DecodeTo(const AVStream& stream, const std::vector<PacketPtr>& packets, std::int64_t answer) {
  const bool keyframe_only = packets.front()->pts == answer;
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  CodecPtr codec(avcodec_alloc_context3(decoder));
  if (decoder == nullptr || codec == nullptr ||
      avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
    return false;
  }
  // Threads as the tool chooses them: within the frame for a keyframe, across
  // frames for a run of them.
  codec->thread_count = 0;
  codec->thread_type = keyframe_only ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
    return false;
  }
  FramePtr frame(av_frame_alloc());
  const auto took_answer = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
      const bool found = frame->best_effort_timestamp == answer;
      av_frame_unref(frame.get());
      if (found) {
        return true;
      }
    }
    return false;
  };
  for (const PacketPtr& packet : packets) {
    codec->skip_frame = packet->pts == answer ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
    while (avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN)) {
      if (took_answer()) {
        return true;
      }
    }
    if (took_answer()) {
      return true;
    }
  }
  avcodec_send_packet(codec.get(), nullptr);
  return took_answer();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor VIDEO SECONDS\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  platform::picture::PreparePictureHeap();
  const auto start = std::chrono::steady_clock::now();
  InputPtr file;
  const int index = OpenVideo(argv[1], &file);
  if (index < 0) {
    return 1;
  }
  const AVStream& stream = *file->streams[index];
  const std::int64_t file_start = file->start_time != AV_NOPTS_VALUE ? file->start_time : 0;
  const std::int64_t target =
      av_rescale_q(file_start + std::llround(std::atof(argv[2]) * AV_TIME_BASE), AV_TIME_BASE_Q,
                   stream.time_base);
  // Where the index is coarse (MPEG-TS has none), the seek can land past the
  // keyframe, or on one the frame on screen comes before: it is made again
  // from further back, as the tool does.
  std::vector<PacketPtr> packets;
  std::int64_t answer = AV_NOPTS_VALUE;
  bool read = false;
  for (int attempt = 0; attempt < kSeekAttempts && !read; ++attempt) {
    const std::int64_t back =
        av_rescale_q(attempt == 0 ? 0 : std::int64_t{1} << (attempt - 1), {1, 2}, stream.time_base);
    // A keyframe shown after the frame on screen (an open GOP's leading
    // pictures refer back past it) is too late to start from.
    read = ReadPackets(*file, index, target - back, target, &packets, &answer) &&
           packets.front()->pts <= answer;
  }
  if (!read || !DecodeTo(stream, packets, answer)) {
    return 1;
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.2f\n", spent.count());
  return 0;
}
