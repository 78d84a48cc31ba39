// The capture stillgrab-shot runs: stillgrab's own, with a time that may be
// a share of the length and a picture that may be fitted into a box, and
// what the program learnt of the video on the way.
#pragma once

#include <optional>
#include <string>

#include "app/fit_picture.h"
#include "app/parse_shot_time.h"
#include "imaging/picture_encoding.h"
#include "platform/gdiplus.h"

struct ShotRequest {
  LPCWSTR video = nullptr;
  LPCWSTR output = nullptr;  // null: the picture is kept in memory (ShotFacts::picture)
  ShotTime time;
  std::optional<FitBox> box;  // none: the whole picture
  PictureEncoding encoding;
  // The keyframe at or before the time, as decoding from it shows it,
  // rather than the frame on screen then.
  bool keyframe = false;
};

struct ShotFacts {
  // The capture's status (CaptureFrame's): for a picture at the full size,
  // stillgrab's, for a fitted one that of the scaled frame.
  HRESULT status = S_OK;
  HRESULT run_status = S_OK;  // how the graph's run ended (GrabOneFrame)
  bool has_video_stream = false;
  bool length_needed = false;    // a percentage of a video whose length is not known
  std::optional<double> length;  // of the chosen stream, in seconds, when known
  double start = 0;              // where its first frame is shown, in seconds into the file
  // The time the picture is taken at: the time asked for, or with
  // `keyframe` the keyframe's own, once its frame has come.
  std::optional<double> seconds;
  std::optional<LONGLONG> frame;    // the number of the frame on screen then
  std::optional<PictureSize> size;  // of the picture asked for
  // The status of saving or encoding the picture, once a frame was taken.
  std::optional<Status> save_status;
  std::string picture;  // the whole encoded picture, when kept in memory
};

// Runs stillgrab's capture (CaptureFrame) for the picture at the time
// asked: the whole upright frame exactly as stillgrab takes it (the same
// graph), or, when the box is smaller than the picture, the frame scaled to
// fit it by the platform's own conversion; with request.keyframe, the
// keyframe at or before the time (the detector's IMediaDetFrameChoice; a
// detector without it takes the frame on screen). Encodes it as asked,
// into request.output, or whole into facts.picture. At the default encoding
// a file is stillgrab's picture byte for byte. Fills in each fact as it is
// learnt, so a failure still tells what was found before it. Needs an open
// apartment and a started imaging library.
ShotFacts CaptureShot(const ShotRequest& request);
