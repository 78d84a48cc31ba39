// The grab itself: one frame from the detector, as its graph delivers it or
// scaled by the detector, to the caller's writer.
#pragma once

#include "capture/frame_writer.h"
#include "platform/media_detector.h"

// Grabs one frame at `seconds` from the detector's current stream, which must
// be selected already, and hands it to the writer, at the size the writer
// chooses once the graph's frame format is known. The detector stays the
// caller's; every other reference taken here is released before returning,
// in reverse order of acquisition. Statuses: that of EnterBitmapGrabMode,
// GetSampleGrabber (also when it succeeds without a grabber), QueryFilterInfo
// or Run when they fail; kStatusUnacceptableFormat when the grabber's
// connection is not FORMAT_VideoInfo with a full VIDEOINFOHEADER;
// kStatusPixelBufferAllocationFailed; otherwise that of copying out the
// sample, or, for a frame scaled to another size, that of GetBitmapBits
// (the graph is then never run).
//
// When runStatus is given, it receives how the graph's run ended: S_OK when
// it completed (with a frame or, past the end, without one), or the failure
// the graph reported with EC_ERRORABORT (a stream it could not decode, say);
// S_OK too when the grab ended before the run, or took a scaled frame.
HRESULT GrabOneFrame(IMediaDet& detector, double seconds, FrameWriter& writer,
                     HRESULT* runStatus = nullptr);
