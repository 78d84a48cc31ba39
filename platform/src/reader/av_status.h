// FFmpeg's error codes as the platform's status values.
#pragma once

#include "platform/types.h"

namespace platform::reader {

// Maps an FFmpeg error code (a negative AVERROR value) to a failure status:
// a missing file, a file that cannot be read, one that is not media, memory,
// and E_FAIL for the rest. Non-negative values give S_OK.
HRESULT StatusFromAvError(int error);

}  // namespace platform::reader
