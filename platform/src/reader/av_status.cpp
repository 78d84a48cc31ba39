#include "reader/av_status.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/directshow.h"

namespace platform::media {

HRESULT StatusFromAvError(int error) {
  if (error >= 0) {
    return S_OK;
  }
  switch (error) {
    case AVERROR(ENOENT):
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case AVERROR(ENOTDIR):
    case AVERROR(ENAMETOOLONG):
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EISDIR):
      return E_ACCESSDENIED;
    case AVERROR(ENOMEM):
      return E_OUTOFMEMORY;
    case AVERROR(EINVAL):
      return E_INVALIDARG;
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
      return E_FAIL;
  }
}

}  // namespace platform::media
