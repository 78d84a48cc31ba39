#include "reader/ffmpeg_log.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace platform::reader {

namespace {

// The level alone is not enough: a library or a caller may raise it again,
// and the default callback would then write to stderr.
void DropLogMessage(void* /*context*/, int /*level*/, const char* /*format*/, va_list /*args*/) {}

}  // namespace

void SilenceFfmpegLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(&DropLogMessage);
    av_log_set_level(AV_LOG_QUIET);
  });
}

}  // namespace platform::reader
