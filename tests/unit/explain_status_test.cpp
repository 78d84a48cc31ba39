#include "app/explain_status.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include "common/status.h"
#include "platform/media_detector.h"

namespace {

struct StatusCase {
  HRESULT status;
  bool picture_written;
  ShotOutcome outcome;
  HRESULT run_status = S_OK;  // how the graph's run ended
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<unsigned>(c.status)
       << " run 0x" << std::setw(8) << static_cast<unsigned>(c.run_status) << std::dec
       << (c.picture_written ? " with a picture" : " without a picture");
}

class ExplainCaptureTest : public testing::TestWithParam<StatusCase> {};

TEST_P(ExplainCaptureTest, TellsWhyFromTheStatusAndTheDisk) {
  EXPECT_EQ(ExplainCapture(GetParam().status, GetParam().run_status, GetParam().picture_written),
            GetParam().outcome)
      << std::hex << "status 0x" << static_cast<unsigned>(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ExplainCaptureTest,
    testing::Values(
        // The file on disk decides that a picture was made.
        StatusCase{S_OK, true, ShotOutcome::kPictureMade},
        StatusCase{S_FALSE, true, ShotOutcome::kPictureMade},
        // Success without a picture: the capture found no video stream.
        StatusCase{kStatusNoVideoStream, false, ShotOutcome::kNoVideoStream},
        StatusCase{S_FALSE, false, ShotOutcome::kNoVideoStream},
        StatusCase{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, ShotOutcome::kNoSuchFile},
        StatusCase{HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), false, ShotOutcome::kNoSuchFile},
        StatusCase{E_ACCESSDENIED, false, ShotOutcome::kNotReadableVideo},
        StatusCase{VFW_E_INVALID_FILE_FORMAT, false, ShotOutcome::kNotReadableVideo},
        StatusCase{VFW_E_UNKNOWN_FILE_TYPE, false, ShotOutcome::kNotReadableVideo},
        StatusCase{VFW_E_UNSUPPORTED_STREAM, false, ShotOutcome::kNotReadableVideo},
        StatusCase{HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), false, ShotOutcome::kNotReadableVideo},
        StatusCase{kStatusUnacceptableFormat, false, ShotOutcome::kNotReadableVideo},
        StatusCase{E_FAIL, false, ShotOutcome::kNotReadableVideo},
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kNothingAtThatTime},
        StatusCase{MEDIA_E_ENCRYPTED_STREAM, false, ShotOutcome::kEncrypted},
        StatusCase{MEDIA_E_DOLBY_VISION_ONLY, false, ShotOutcome::kDolbyVisionOnly},
        StatusCase{E_OUTOFMEMORY, false, ShotOutcome::kOutOfMemory},
        StatusCase{kStatusPixelBufferAllocationFailed, false, ShotOutcome::kOutOfMemory},
        StatusCase{E_ABORT, false, ShotOutcome::kOverBudget},
        // Nothing buffered: the run's own end tells a time past the end from a
        // stream that could not be decoded.
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kNothingAtThatTime, S_OK},
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kNotReadableVideo,
                   VFW_E_UNSUPPORTED_STREAM},
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kNotReadableVideo, E_FAIL},
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kEncrypted,
                   MEDIA_E_ENCRYPTED_STREAM},
        StatusCase{kStatusNoBufferedFrame, false, ShotOutcome::kOverBudget, E_ABORT},
        // A run's failure does not override a picture, nor another step's status.
        StatusCase{S_OK, true, ShotOutcome::kPictureMade, E_FAIL},
        StatusCase{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, ShotOutcome::kNoSuchFile,
                   E_ABORT},
        // Statuses that say nothing a user could act on are reported by value.
        StatusCase{REGDB_E_CLASSNOTREG, false, ShotOutcome::kOtherFailure},
        StatusCase{E_NOTIMPL, false, ShotOutcome::kOtherFailure},
        StatusCase{E_INVALIDARG, false, ShotOutcome::kOtherFailure}));

}  // namespace
