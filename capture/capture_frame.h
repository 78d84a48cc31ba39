// The capture sequence every front end runs: open the video, choose its
// first video stream, grab one frame. What differs between them (the time,
// the size, what becomes of the frame) is the caller's plan.
#pragma once

#include <optional>

#include "capture/frame_writer.h"
#include "platform/media_detector.h"

class CapturePlan : public FrameWriter {
 public:
  // Called with the detector before it opens the video, for the plan to
  // ask it for what the plan needs beyond what the capture does (a length
  // the container does not state, for instance). Nothing by default, so
  // that a capture costs no more than its own steps.
  virtual void PrepareDetector(IMediaDet& /*detector*/) {}

  // The time to take the frame at, in seconds, asked once the video's first
  // video stream is selected; the plan may read that stream's facts from
  // the detector, which stays the capture's. None ends the capture there,
  // successfully and without a frame.
  virtual std::optional<double> ChooseTime(IMediaDet& detector) = 0;

 protected:
  CapturePlan() = default;
  ~CapturePlan() = default;
};

// Creates a media detector, lets the plan prepare it, opens the video with
// it, selects its first video stream and grabs the frame at the time the
// plan chooses (GrabOneFrame), handing it to the plan. Returns the status of the first failing
// step, kStatusNoVideoStream (success) when the file has no video stream, S_OK when the plan chose
// no time, and otherwise GrabOneFrame's status; what the plan did with the frame does not change
// it. runStatus, when given, is GrabOneFrame's, and S_OK when no grab began. Needs an open
// apartment.
HRESULT CaptureFrame(LPCWSTR videoPath, CapturePlan& plan, HRESULT* runStatus = nullptr);
