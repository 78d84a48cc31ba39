#include "reader/av_status.h"

extern "C" {
#include <libavutil/error.h>
}

#include "base/system_error_status.h"
#include "platform/directshow.h"

namespace platform::reader {

HRESULT StatusFromAvError(int error) {
  if (error >= 0) {
    return S_OK;
  }
  switch (error) {
    case AVERROR_EOF:
      return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    case AVERROR_INVALIDDATA:
      return VFW_E_INVALID_FILE_FORMAT;
    case AVERROR_DEMUXER_NOT_FOUND:
      return VFW_E_UNKNOWN_FILE_TYPE;
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
      return VFW_E_UNSUPPORTED_STREAM;
    default:
      // The system's own errors, as FFmpeg passes them on (AVERROR(errno));
      // FFmpeg's other codes are far outside errno's range and give E_FAIL.
      return StatusFromSystemError(AVUNERROR(error));
  }
}

}  // namespace platform::reader
