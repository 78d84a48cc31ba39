#include "reader/search/stream_length.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "reader/av_handles.h"
#include "reader/file_source.h"
#include "reader/search/frame_count_clock.h"
#include "reader/search/stream_focus.h"
#include "reader/search/stream_seek.h"
#include "reader/search/target_timestamp.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

constexpr std::int64_t kAllOnes32 = std::numeric_limits<std::uint32_t>::max();
// The finest time scale a movie header is taken to have had when its
// duration is judged a placeholder (QuickTime's 600, FFmpeg's 1000 and
// MPEG's 90000 are well inside). At finer scales the scaled placeholder
// falls on every duration of a minute or so, when microseconds are too
// coarse to tell the scales apart: those durations are real.
constexpr std::int64_t kFinestMovieTimeScale = 1'000'000;
// Where the seek for a stream's last keyframe aims when the container states
// no end: later than any real video ends, early enough that no demuxer's
// arithmetic on it overflows.
constexpr AVRational kFarAhead{1'000'000'000, 1};

bool IsStated(std::int64_t value) {
  return value != AV_NOPTS_VALUE && value > 0;
}

double Seconds(std::int64_t timestamp, AVRational time_base) {
  return static_cast<double>(timestamp) * av_q2d(time_base);
}

// The file's duration in seconds when it is stated and no placeholder; 0
// otherwise.
double FileLength(const AVFormatContext& file) {
  if (!IsStated(file.duration) || IsPlaceholderFileDuration(file.duration)) {
    return 0;
  }
  return static_cast<double>(file.duration) / AV_TIME_BASE;
}

// Seconds from the file's start to `timestamp` of the stream; never below 0,
// since a frame before the file's start is shown at it.
double FromStartOfFile(const AVFormatContext& file, std::int64_t timestamp, AVRational time_base) {
  const StreamTime start = StartOfFile(file);
  const double offset = Seconds(timestamp, time_base) - Seconds(start.timestamp, start.time_base);
  return std::max(offset, 0.0);
}

// What a measurement saw: the earliest and the latest moment the stream's
// packets cover, in its time base, and how many packets it read.
struct PacketSpan {
  std::int64_t first = AV_NOPTS_VALUE;
  std::int64_t end = AV_NOPTS_VALUE;
  std::int64_t packets = 0;
};

// Reads the stream's packets from where the demuxer stands to the end of the
// file, within the measurement's bounds. S_OK with the span; S_FALSE when a
// bound was reached or no packet came; E_OUTOFMEMORY; E_ABORT when the run's
// read budget ran out.
HRESULT ReadToTheEnd(AVFormatContext& file, int stream_index, PacketSpan* span) {
  const AVStream& stream = *file.streams[stream_index];
  const PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) {
    return E_OUTOFMEMORY;
  }
  // A packet without a duration is shown for one frame period.
  const AVRational rate = FrameRateRational(stream);
  const std::int64_t period = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), stream.time_base) : 0;
  const std::int64_t from = file.pb != nullptr ? avio_tell(file.pb) : 0;
  for (int read = 0; read < kMaxPacketsMeasured; ++read) {
    if (file.pb != nullptr && avio_tell(file.pb) - from > kMaxBytesMeasured) {
      return S_FALSE;
    }
    const int error = av_read_frame(&file, packet.get());
    if (error == AVERROR(EAGAIN)) {
      continue;
    }
    if (error == AVERROR(ENOMEM)) {
      return E_OUTOFMEMORY;
    }
    if (error < 0 && file.pb != nullptr && IsReadBudgetSpent(*file.pb)) {
      return E_ABORT;
    }
    if (error < 0) {
      // The end of the file, or as far as it can be read, as for the search.
      return span->packets > 0 ? S_OK : S_FALSE;
    }
    if (packet->stream_index == stream_index) {
      ++span->packets;
      const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time != AV_NOPTS_VALUE) {
        const std::int64_t end =
            SaturatingAdd(time, packet->duration > 0 ? packet->duration : period);
        span->first = span->first == AV_NOPTS_VALUE ? time : std::min(span->first, time);
        span->end = span->end == AV_NOPTS_VALUE ? end : std::max(span->end, end);
      }
    }
    av_packet_unref(packet.get());
  }
  return S_FALSE;
}

// Formats whose timestamps FFmpeg makes up as it reads from the start, or
// whose seeks read forward through the file to the time asked for: measured
// from the first byte, where a seek costs nothing.
bool IsMeasuredFromTheStart(const AVFormatContext& file) {
  return IsTimedByFrameCount(file) ||
         (file.iformat != nullptr &&
          (file.iformat->flags & (AVFMT_NOTIMESTAMPS | AVFMT_GENERIC_INDEX)) != 0);
}

// The video stream's extent from its packets; nullopt when it cannot be
// measured within the bounds.
std::optional<StreamExtent> MeasureExtent(AVFormatContext& file, int stream_index) {
  const AVStream& stream = *file.streams[stream_index];
  const bool from_start = IsMeasuredFromTheStart(file);
  HRESULT status = S_OK;
  if (from_start) {
    status = SeekToFirstByte(file, stream_index);
  } else {
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    std::int64_t aim = SaturatingAdd(start, av_rescale_q(1, kFarAhead, stream.time_base));
    if (FileLength(file) > 0) {
      aim = av_rescale_q(
          SaturatingAdd(file.start_time != AV_NOPTS_VALUE ? file.start_time : 0, file.duration),
          AV_TIME_BASE_Q, stream.time_base);
    }
    status = SeekAtOrBefore(file, stream_index, aim);
  }
  if (FAILED(status)) {
    return std::nullopt;
  }
  PacketSpan span;
  try {
    const StreamFocus focus(file, stream_index);
    status = ReadToTheEnd(file, stream_index, &span);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (status != S_OK) {
    return std::nullopt;
  }
  if (IsTimedByFrameCount(file)) {
    // Frame N is shown N periods after the file's start: the stream lasts
    // as many periods as it has frames.
    const FrameCountClock clock(file, stream);
    return StreamExtent{0, Seconds(clock.TimeOf(span.packets) - clock.TimeOf(0), stream.time_base)};
  }
  if (span.end == AV_NOPTS_VALUE) {
    return std::nullopt;
  }
  // From the start, the first packet shows where the stream starts; from its
  // last keyframe, the stream's own start does.
  const std::int64_t first =
      from_start || stream.start_time == AV_NOPTS_VALUE ? span.first : stream.start_time;
  if (span.end <= first) {
    return std::nullopt;
  }
  return StreamExtent{FromStartOfFile(file, first, stream.time_base),
                      Seconds(span.end - first, stream.time_base)};
}

}  // namespace

bool IsPlaceholderDuration(std::int64_t duration) {
  return duration == kAllOnes32;
}

bool IsPlaceholderFileDuration(std::int64_t microseconds) {
  if (microseconds <= 0) {
    return false;
  }
  // FFmpeg scaled the field by AV_TIME_BASE / time scale, rounding to the
  // nearest: the time scale is one of the two integers around the quotient.
  const std::int64_t scale = av_rescale(kAllOnes32, AV_TIME_BASE, microseconds);
  for (const std::int64_t candidate : {scale - 1, scale, scale + 1}) {
    if (candidate > 0 && candidate <= kFinestMovieTimeScale &&
        av_rescale(kAllOnes32, AV_TIME_BASE, candidate) == microseconds) {
      return true;
    }
  }
  return false;
}

std::int64_t DeclaredStreamDuration(const AVFormatContext& file, const AVStream& stream) {
  if (!IsStated(stream.duration) || IsPlaceholderDuration(stream.duration) ||
      file.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    return AV_NOPTS_VALUE;
  }
  return stream.duration;
}

StreamExtent ExtentOf(AVFormatContext& file, int stream_index, bool measure) {
  const AVStream& stream = *file.streams[stream_index];
  const std::int64_t declared = DeclaredStreamDuration(file, stream);
  StreamExtent extent;
  if (stream.start_time != AV_NOPTS_VALUE) {
    extent.start_seconds = FromStartOfFile(file, stream.start_time, stream.time_base);
  }
  if (declared != AV_NOPTS_VALUE) {
    extent.length_seconds = Seconds(declared, stream.time_base);
    return extent;
  }
  if (measure && IsVideoStream(stream)) {
    if (const std::optional<StreamExtent> measured = MeasureExtent(file, stream_index)) {
      return *measured;
    }
  }
  extent.length_seconds = FileLength(file);
  return extent;
}

}  // namespace platform::reader
