#include "app/shot_answer.h"

#include <cstdio>

namespace {

constexpr int kShownDecimals = 3;

// Seconds as a person reads them: up to three decimals, without trailing
// zeros ("2", "2.5", "7.042").
std::string ShowSeconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", kShownDecimals, seconds);
  std::string shown = text;
  // Zeros are stripped only behind a point: "2.500" becomes "2.5", and "2.000" becomes "2." and
  // then "2".
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') {
      shown.pop_back();
    }
  }
  return shown;
}

}  // namespace

ShotOutcome ExplainShot(const ShotFacts& facts, bool pictureWritten) {
  if (pictureWritten) {
    return ShotOutcome::kPictureMade;
  }
  if (SUCCEEDED(facts.status)) {
    if (!facts.has_video_stream) {
      return ShotOutcome::kNoVideoStream;
    }
    // An unresolved percentage leaves the status successful, so this must be tested before a
    // success is blamed on writing.
    if (facts.length_needed) {
      return ShotOutcome::kLengthUnknown;
    }
    // A frame was taken, and the writer, which reports nothing, left no
    // picture: the disk, or the place, refused it.
    return ShotOutcome::kCannotWrite;
  }
  return ExplainCapture(facts.status, facts.run_status, false);
}

std::string ShotReason(ShotOutcome outcome, const ShotFacts& facts) {
  std::string reason = DescribeOutcome(outcome);
  if (outcome == ShotOutcome::kNothingAtThatTime && facts.length) {
    reason += ", which lasts " + ShowSeconds(*facts.length) + " s";
    // A time counts from the file's start: where the video starts later, its
    // end on that clock is what the time went past.
    const std::string end = ShowSeconds(facts.start + *facts.length);
    if (end != ShowSeconds(*facts.length)) {
      reason += " and ends " + end + " s into the file";
    }
  }
  if (outcome == ShotOutcome::kOtherFailure) {
    char code[sizeof " (status 0x00000000)"];
    const HRESULT shown = ReasonStatus(facts.status, facts.run_status);
    std::snprintf(code, sizeof code, " (status 0x%08X)", static_cast<unsigned>(shown));
    reason += code;
  }
  return reason;
}
