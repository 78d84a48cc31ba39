/*
 * Finds a stream's end either from the durations the headers declare or by reading packets up to
 * the end of the file. Both results are in the stream's time base.
 */
#include "reader/search/stream_end.h"

#include "reader/av_handles.h"
#include "reader/search/stream_seek.h"

namespace platform::reader {

std::int64_t DeclaredStreamEnd(const AVFormatContext& file, const AVStream& stream) {
  const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    return SaturatingAdd(start, stream.duration);
  }
  if (file.duration != AV_NOPTS_VALUE && file.duration > 0) {
    const std::int64_t file_start = file.start_time != AV_NOPTS_VALUE ? file.start_time : 0;
    // The file's times count microseconds: 10,000,000 becomes 900,000 in a 1/90000 time base.
    return av_rescale_q(SaturatingAdd(file_start, file.duration), AV_TIME_BASE_Q, stream.time_base);
  }
  return AV_NOPTS_VALUE;
}

HRESULT ScanStreamEnd(AVFormatContext& file, int stream_index, std::int64_t from,
                      std::int64_t* end) {
  HRESULT status = SeekAtOrBefore(file, stream_index, from);
  if (FAILED(status)) {
    return status;
  }
  const PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) {
    return E_OUTOFMEMORY;
  }
  bool any = false;
  std::int64_t latest = 0;
  // A retry after EAGAIN uses up a turn too, so the loop ends even if the demuxer keeps asking for
  // another try.
  for (int read = 0; read < kMaxPacketsScanned; ++read) {
    const int error = av_read_frame(&file, packet.get());
    if (error == AVERROR(EAGAIN)) {
      continue;
    }
    if (error < 0) {
      *end = latest;
      return any ? S_OK : S_FALSE;
    }
    const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (packet->stream_index == stream_index && time != AV_NOPTS_VALUE) {
      const std::int64_t packet_end =
          SaturatingAdd(time, packet->duration > 0 ? packet->duration : 0);
      // With reordered frames the last packet read need not end last, so the maximum is kept.
      if (!any || packet_end > latest) {
        latest = packet_end;
      }
      any = true;
    }
    av_packet_unref(packet.get());
  }
  // The limit came before the end of the file, so latest covers only part of it and *end stays
  // unwritten.
  return S_FALSE;
}

}  // namespace platform::reader
