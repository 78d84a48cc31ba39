// stillgrab-shot's answer as one JSON object, for programs.
#pragma once

#include <optional>
#include <string>

#include "app/explain_status.h"
#include "app/shot_capture.h"

struct ShotRecord {
  std::string video;       // as given, in the file system's bytes
  std::string output;      // as given
  std::string time_asked;  // the TIME argument as given
  ShotOutcome outcome = ShotOutcome::kOtherFailure;
  ShotFacts facts;  // what the capture learnt; default when it did not run
  long long milliseconds = 0;
};

// One line: an object with the keys "video", "output", "time_asked",
// "time" (the seconds the picture is taken at, once known), "frame" (the
// number of the frame on screen then, counted from 0 at the stream's frame
// rate, when a picture was written), "width" and "height" (of the picture
// written), "length" (of the video, in seconds, when known), "status"
// (OutcomeKeyword) and "ms" (the run's wall time); null where a value is not
// known. Bytes of a path that are not UTF-8 are shown as U+FFFD; such a
// path's exact bytes follow its key, in base64, under "video_bytes" or
// "output_bytes" (absent for a path that is UTF-8). Ends with a line feed.
std::string ShotJsonLine(const ShotRecord& record);
