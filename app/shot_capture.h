// The capture stillgrab-shot runs: stillgrab's own, with a time that may be
// a share of the length and a picture that may be fitted into a box, and
// what the program learnt of the video on the way.
#pragma once

#include <optional>

#include "app/fit_picture.h"
#include "app/parse_shot_time.h"
#include "platform/types.h"

struct ShotRequest {
  LPCWSTR video = nullptr;
  LPCWSTR output = nullptr;
  ShotTime time;
  std::optional<FitBox> box;  // none: the whole picture
};

struct ShotFacts {
  // The status of the first failing step; for a picture at the full size,
  // CaptureFrameToJpeg's, for a fitted one that of the scaled frame.
  HRESULT status = S_OK;
  HRESULT run_status = S_OK;  // how the graph's run ended (GrabOneFrame)
  bool has_video_stream = false;
  bool length_needed = false;       // a percentage of a video whose length is not known
  std::optional<double> length;     // of the chosen stream, in seconds, when known
  std::optional<double> seconds;    // the time the picture is taken at
  std::optional<LONGLONG> frame;    // the number of the frame on screen then
  std::optional<PictureSize> size;  // of the picture asked for
};

// Opens the video, selects its first video stream and takes the picture at
// the time asked into request.output: the whole upright picture exactly as
// stillgrab makes it (the same graph), or, when the box is smaller than the
// picture, the frame scaled to fit it by the platform's own conversion.
// Fills in each fact as it is learnt, so a failure still tells what was
// found before it. Whether the JPEG was written is seen on disk. Needs an
// open apartment and a started imaging library.
ShotFacts CaptureShot(const ShotRequest& request);
