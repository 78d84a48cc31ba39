// Status values that this system adds to the platform's.
#pragma once

#include "platform/directshow.h"

// A file that has no video stream is not a failure: nothing is written.
inline constexpr HRESULT kStatusNoVideoStream = S_OK;

// The grabber is connected with a format other than FORMAT_VideoInfo.
inline constexpr HRESULT kStatusUnacceptableFormat = VFW_E_INVALIDMEDIATYPE;

// The pixel buffer could not be allocated.
inline constexpr HRESULT kStatusPixelBufferAllocationFailed = -1;
