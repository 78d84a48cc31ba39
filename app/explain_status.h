// Why a capture made no picture, told from what it returned.
#pragma once

#include "platform/types.h"

enum class ShotOutcome {
  kPictureMade,
  kNoSuchFile,
  kNotReadableVideo,  // not media, damaged, a folder, unreadable, or a codec we lack
  kNoVideoStream,
  kNothingAtThatTime,  // the time is at or past the end of the last frame
  kEncrypted,          // the video is encrypted: without its key only noise could be shown
  kDolbyVisionOnly,    // Dolby Vision profile 5: without its reshaping, green and purple
  kOverBudget,         // reading it would take more time or memory than a run may use
  kOutOfMemory,
  kCannotWrite,    // the output's place, or writing the picture, failed
  kLengthUnknown,  // a share of the length was asked of a video that does not say it
  kOtherFailure,   // a status this table does not know: reported with its value
};

// The outcome of one capture (CaptureFrame), from its status and whether the
// output file was written by the run. The capture succeeds both when the file
// has no video stream and when a frame was fetched, whatever the writer did;
// the caller checks the output location before the run, so a success without
// a picture is taken to be a file without a video stream.
//
// runStatus is how the graph's run ended (CaptureFrame's runStatus):
// when the grab buffered nothing because the run failed, that failure is the
// reason, rather than the time.
ShotOutcome ExplainCapture(HRESULT status, HRESULT runStatus, bool pictureWritten);

// The status that explains a capture without a picture: the capture's own,
// or, when the grab buffered nothing because the graph's run failed, that
// failure.
HRESULT ReasonStatus(HRESULT status, HRESULT runStatus);

// The words for an outcome, without line end: "no such file", ...
const char* DescribeOutcome(ShotOutcome outcome);

// The outcome as one stable keyword for programs that read the answer:
// "written", "no-such-file", "not-a-video", "no-video-stream",
// "past-the-end", "encrypted", "dolby-vision-only", "too-costly",
// "out-of-memory", "cannot-write", "unknown-length", "failed".
const char* OutcomeKeyword(ShotOutcome outcome);
