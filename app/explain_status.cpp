#include "app/explain_status.h"

#include "common/status.h"
#include "platform/directshow.h"

namespace {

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
    {VFW_E_WRONG_STATE, ShotOutcome::kNothingAtThatTime},  // the grab buffered no frame
    {MEDIA_E_ENCRYPTED_STREAM, ShotOutcome::kEncrypted},
    {E_OUTOFMEMORY, ShotOutcome::kOutOfMemory},
    {kStatusPixelBufferAllocationFailed, ShotOutcome::kOutOfMemory},
};

}  // namespace

ShotOutcome ExplainCapture(HRESULT status, bool pictureWritten) {
  if (pictureWritten) {
    return ShotOutcome::kPictureMade;
  }
  if (SUCCEEDED(status)) {
    return ShotOutcome::kNoVideoStream;
  }
  for (const StatusMeaning& meaning : kMeanings) {
    if (meaning.status == status) {
      return meaning.outcome;
    }
  }
  return ShotOutcome::kOtherFailure;
}

const char* DescribeOutcome(ShotOutcome outcome) {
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
    case ShotOutcome::kOutOfMemory:
      return "not enough memory";
    case ShotOutcome::kOtherFailure:
      return "no picture could be taken";
  }
  return "no picture could be taken";
}
