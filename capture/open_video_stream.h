// Opening a video file with the media detector and finding its first video
// stream: the steps every capture starts with.
#pragma once

#include <optional>

#include "platform/media_detector.h"

// Hands the detector the file through an automation string that lives for
// the call only. put_Filename's status.
HRESULT OpenVideo(IMediaDet& detector, LPCWSTR videoPath);

// Examines the streams in index order and stores the first video stream's
// index in *chosen; leaves it empty when there is none. Returns the first
// failing call's status. The current stream is left wherever the search
// stopped: a caller selects the one it wants.
HRESULT FindFirstVideoStream(IMediaDet& detector, std::optional<LONG>* chosen);
