// Takes the frame at a time in a video file and writes it as a JPEG file.
#pragma once

#include "platform/types.h"

// Opens the video with the media detector, selects its first video stream and
// grabs the frame at `seconds`, writing it to outputPath. Returns the status
// of the first failing step, kStatusNoVideoStream (success) when the file has
// no video stream, and otherwise the status of fetching the frame's bytes;
// whether the JPEG was written does not change it. Needs an open apartment and
// a started imaging library.
HRESULT CaptureFrameToJpeg(LPCWSTR videoPath, LPCWSTR outputPath, double seconds);

// The same capture, also telling how the graph's run ended (GrabOneFrame's
// runStatus): for a caller that explains a missing picture. The returned
// status is CaptureFrameToJpeg's.
HRESULT CaptureFrameToJpegWithRunStatus(LPCWSTR videoPath, LPCWSTR outputPath, double seconds,
                                        HRESULT* runStatus);
