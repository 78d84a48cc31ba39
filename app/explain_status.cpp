/*
 * Reduces a finished capture to one ShotOutcome and gives that outcome words. ExplainCapture first
 * settles a written picture and a success without one, then lets ReasonStatus pick which of the
 * two statuses counts, and looks the pick up in kMeanings by exact value. DescribeOutcome and
 * OutcomeKeyword map the outcome to a fixed string, one for people and one for programs. Nothing
 * here keeps state between calls.
 */
#include "app/explain_status.h"

#include "common/status.h"
#include "platform/media_detector.h"

namespace {

// A row matches one exact HRESULT, not a family of them, so a related failure needs a row of its
// own: a missing file and a missing folder on the way to it take two rows with the same outcome.
struct StatusMeaning {
  HRESULT status;
  ShotOutcome outcome;
};

// The failures the capture passes up from the media detector, by what they
// mean to someone at a terminal.
constexpr StatusMeaning kMeanings[] = {
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ShotOutcome::kNoSuchFile},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), ShotOutcome::kNoSuchFile},
    {E_ACCESSDENIED, ShotOutcome::kNotReadableVideo},  // a folder, or no permission to read
    {VFW_E_INVALID_FILE_FORMAT, ShotOutcome::kNotReadableVideo},
    {VFW_E_UNKNOWN_FILE_TYPE, ShotOutcome::kNotReadableVideo},
    {VFW_E_UNSUPPORTED_STREAM, ShotOutcome::kNotReadableVideo},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), ShotOutcome::kNotReadableVideo},  // cut short
    {kStatusUnacceptableFormat, ShotOutcome::kNotReadableVideo},
    {E_FAIL, ShotOutcome::kNotReadableVideo},  // the demuxer's or decoder's other errors
    {kStatusNoBufferedFrame, ShotOutcome::kNothingAtThatTime},  // the run found nothing then
    {MEDIA_E_ENCRYPTED_STREAM, ShotOutcome::kEncrypted},
    {MEDIA_E_DOLBY_VISION_ONLY, ShotOutcome::kDolbyVisionOnly},
    {E_ABORT, ShotOutcome::kOverBudget},  // the reader ran out of its time or budget
    {E_OUTOFMEMORY, ShotOutcome::kOutOfMemory},
    {kStatusPixelBufferAllocationFailed, ShotOutcome::kOutOfMemory},
};

}  // namespace

// A status other than kStatusNoBufferedFrame is passed through even when the run failed too, so a
// more specific failure of the capture is not replaced by the run's.
HRESULT ReasonStatus(HRESULT status, HRESULT runStatus) {
  // Nothing buffered because the run itself failed: its failure says why.
  return status == kStatusNoBufferedFrame && FAILED(runStatus) ? runStatus : status;
}

ShotOutcome ExplainCapture(HRESULT status, HRESULT runStatus, bool pictureWritten) {
  if (pictureWritten) {
    return ShotOutcome::kPictureMade;
  }
  // The table holds failures only; without this test a plain S_OK would run through it and come
  // out as kOtherFailure.
  if (SUCCEEDED(status)) {
    return ShotOutcome::kNoVideoStream;
  }
  // The swap has to come before the lookup: kStatusNoBufferedFrame with a run that ended in
  // E_ABORT becomes kOverBudget, while the same status after a successful run stays
  // kNothingAtThatTime.
  status = ReasonStatus(status, runStatus);
  for (const StatusMeaning& meaning : kMeanings) {
    if (meaning.status == status) {
      return meaning.outcome;
    }
  }
  return ShotOutcome::kOtherFailure;
}

const char* DescribeOutcome(ShotOutcome outcome) {
  // There is no default label, so a compiler that checks switches over enums can point out a new
  // outcome that was given no words.
  switch (outcome) {
    case ShotOutcome::kPictureMade:
      return "picture made";
    case ShotOutcome::kNoSuchFile:
      return "no such file";
    case ShotOutcome::kNotReadableVideo:
      return "not a video it can read";
    case ShotOutcome::kNoVideoStream:
      return "no video stream";
    case ShotOutcome::kNothingAtThatTime:
      return "nothing at that time: it is at or past the end of the video";
    case ShotOutcome::kEncrypted:
      return "the video is encrypted";
    case ShotOutcome::kDolbyVisionOnly:
      return "Dolby Vision profile 5: only a Dolby Vision player can show its colours";
    case ShotOutcome::kOverBudget:
      return "too costly to read: it needs more time or memory than a run may use";
    case ShotOutcome::kOutOfMemory:
      return "not enough memory";
    case ShotOutcome::kCannotWrite:
      return "cannot write there: the picture could not be written";
    case ShotOutcome::kLengthUnknown:
      return "its length is not known, so a percentage of it cannot be taken";
    case ShotOutcome::kOtherFailure:
      return "no picture could be taken";
  }
  // Reached only by a value that is none of the enumerators; it keeps the result from ever being
  // null. The strings are literals, so callers need not free them.
  return "no picture could be taken";
}

const char* OutcomeKeyword(ShotOutcome outcome) {
  switch (outcome) {
    case ShotOutcome::kPictureMade:
      return "written";
    case ShotOutcome::kNoSuchFile:
      return "no-such-file";
    case ShotOutcome::kNotReadableVideo:
      return "not-a-video";
    case ShotOutcome::kNoVideoStream:
      return "no-video-stream";
    case ShotOutcome::kNothingAtThatTime:
      return "past-the-end";
    case ShotOutcome::kEncrypted:
      return "encrypted";
    case ShotOutcome::kDolbyVisionOnly:
      return "dolby-vision-only";
    case ShotOutcome::kOverBudget:
      return "too-costly";
    case ShotOutcome::kOutOfMemory:
      return "out-of-memory";
    case ShotOutcome::kCannotWrite:
      return "cannot-write";
    case ShotOutcome::kLengthUnknown:
      return "unknown-length";
    case ShotOutcome::kOtherFailure:
      return "failed";
  }
  return "failed";
}
