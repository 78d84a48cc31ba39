#include "reader/search/stream_seek.h"

#include <limits>

#include "reader/av_status.h"

namespace platform::reader {

namespace {

// How far before the stream's first timestamp a seek to its start aims:
// further than any decoding delay puts a keyframe's decoding time, so that
// formats that search by decoding time do not land just after the first
// keyframe.
constexpr AVRational kStartMargin{1, 1};

}  // namespace

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

HRESULT SeekAtOrBefore(AVFormatContext& file, int stream_index, std::int64_t point) {
  if (av_seek_frame(&file, stream_index, point, AVSEEK_FLAG_BACKWARD) >= 0) {
    return S_OK;
  }
  // Some formats refuse a time before their first index entry.
  return SeekToStreamStart(file, stream_index);
}

HRESULT SeekToStreamStart(AVFormatContext& file, int stream_index) {
  AVStream& stream = *file.streams[stream_index];
  std::int64_t earliest = stream.start_time;
  if (avformat_index_get_entries_count(&stream) > 0) {
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, 0);
    if (earliest == AV_NOPTS_VALUE || entry->timestamp < earliest) {
      earliest = entry->timestamp;
    }
  }
  if (earliest != AV_NOPTS_VALUE) {
    // Well before the start first; formats with an index that refuse such a
    // time get their first entry's.
    const std::int64_t margin = av_rescale_q(1, kStartMargin, stream.time_base);
    if (av_seek_frame(&file, stream_index, SaturatingAdd(earliest, -margin),
                      AVSEEK_FLAG_BACKWARD) >= 0 ||
        av_seek_frame(&file, stream_index, earliest, AVSEEK_FLAG_BACKWARD) >= 0) {
      return S_OK;
    }
  }
  // Last, the container's start on its default stream, in microseconds.
  const std::int64_t file_start = file.start_time != AV_NOPTS_VALUE ? file.start_time : 0;
  return StatusFromAvError(av_seek_frame(&file, -1, file_start, AVSEEK_FLAG_BACKWARD));
}

}  // namespace platform::reader
