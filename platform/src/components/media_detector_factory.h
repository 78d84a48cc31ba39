// The media detector class, built on FFmpeg.
#pragma once

#include "platform/unknown.h"

namespace platform {

// Creates a media detector with no file and queries it for iid.
HRESULT CreateMediaDetector(REFIID iid, void** object);

}  // namespace platform
