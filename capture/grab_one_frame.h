// The grab itself: one frame from the detector's graph into a JPEG file.
#pragma once

#include "platform/media_detector.h"

// Grabs one frame at `seconds` from the detector's current stream, which must
// be selected already, and writes it to outputPath. The detector stays the
// caller's; every other reference taken here is released before returning,
// in reverse order of acquisition. Statuses: that of EnterBitmapGrabMode,
// GetSampleGrabber (also when it succeeds without a grabber), QueryFilterInfo
// or Run when they fail; kStatusUnacceptableFormat when the grabber's
// connection is not FORMAT_VideoInfo with a full VIDEOINFOHEADER;
// kStatusPixelBufferAllocationFailed; otherwise that of copying out the
// sample.
//
// When runStatus is given, it receives how the graph's run ended: S_OK when
// it completed (with a frame or, past the end, without one), or the failure
// the graph reported with EC_ERRORABORT (a stream it could not decode, say);
// S_OK too when the grab ended before the run.
HRESULT GrabOneFrame(IMediaDet& detector, double seconds, LPCWSTR outputPath,
                     HRESULT* runStatus = nullptr);
