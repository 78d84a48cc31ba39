#include "reader/demuxer_policy.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace platform::reader {

namespace {

// FFmpeg opens every further file or address (playlist segments, data
// references, concat entries, image sequence members) through this hook.
int RefuseNestedOpen(AVFormatContext* /*context*/, AVIOContext** io, const char* /*url*/,
                     int /*flags*/, AVDictionary** /*options*/) {
  *io = nullptr;
  return AVERROR(EPERM);
}

// No protocol has this name, so the list allows none.
constexpr char kNoProtocols[] = "none";

}  // namespace

bool IsAllowedDemuxer(const AVInputFormat& format) {
  return format.name != nullptr && av_match_list(format.name, kAllowedDemuxers, ',') > 0;
}

int ConfineFormatContext(AVFormatContext& context) {
  context.io_open = &RefuseNestedOpen;
  context.probesize = kStreamProbeBytes;
  context.max_analyze_duration = kStreamAnalyzeMicroseconds;
  context.format_probesize = static_cast<int>(kFormatProbeBytes);
  context.max_probe_packets = kMaxProbePackets;
  context.max_streams = kMaxStreams;
  int error = av_opt_set(&context, "protocol_whitelist", kNoProtocols, 0);
  if (error >= 0) {
    error = av_opt_set(&context, "format_whitelist", kAllowedDemuxers, 0);
  }
  return error < 0 ? error : 0;
}

int ConfinedDemuxerOptions(AVDictionary** options) {
  int error = av_dict_set(options, "enable_drefs", "0", 0);
  if (error >= 0) {
    error = av_dict_set(options, "use_absolute_path", "0", 0);
  }
  return error < 0 ? error : 0;
}

}  // namespace platform::reader
