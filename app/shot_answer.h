// What stillgrab-shot answers after a capture: the outcome, and the words
// of its one line on stderr.
#pragma once

#include <string>

#include "app/explain_status.h"
#include "app/shot_capture.h"

// The outcome of a capture, from what it found and whether the picture was
// written. Unlike ExplainCapture alone, it knows whether the video had a
// video stream, so a capture that succeeded without a picture is a picture
// that could not be written.
ShotOutcome ExplainShot(const ShotFacts& facts, bool pictureWritten);

// The reason for a missing picture, without line end: DescribeOutcome's
// words, with the video's own length after "nothing at that time" when it is
// known (and where it ends, when it starts after the file does), and the status value after an
// outcome the table does not know.
std::string ShotReason(ShotOutcome outcome, const ShotFacts& facts);
