// stillgrab's capture: the frame at a time in a video file, as a JPEG file.
#pragma once

#include "platform/types.h"

// Runs the capture (CaptureFrame) for the frame at `seconds`, at the size
// the graph delivers it, and writes it to outputPath as a JPEG at the
// encoder's defaults. CaptureFrame's status; whether the JPEG was written
// does not change it. Needs an open apartment and a started imaging
// library.
HRESULT CaptureFrameToJpeg(LPCWSTR videoPath, LPCWSTR outputPath, double seconds);
