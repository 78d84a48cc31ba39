// What a caller of ExplainCapture relies on: the disk, not the status, says
// whether a picture was made; the run's own failure speaks only for a grab
// that buffered nothing; a status nobody mapped is a plain failure; and every
// outcome reads differently, to people and to programs.
#include "app/explain_status.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/media_detector.h"

namespace {

// Statuses a capture returns: successes, the capture's own failures, the
// detector's failures with a meaning, and failures with none.
const std::vector<HRESULT> kCaptureStatuses = {
    S_OK,
    S_FALSE,
    kStatusUnacceptableFormat,
    kStatusPixelBufferAllocationFailed,
    kStatusNoBufferedFrame,
    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
    VFW_E_UNKNOWN_FILE_TYPE,
    E_FAIL,
    MEDIA_E_ENCRYPTED_STREAM,
    MEDIA_E_DOLBY_VISION_ONLY,
    E_ABORT,
    E_OUTOFMEMORY,
    REGDB_E_CLASSNOTREG,
    E_NOTIMPL,
};
// How a graph's run may end: completed, or aborted for a reason.
const std::vector<HRESULT> kRunStatuses = {S_OK, E_FAIL, VFW_E_UNSUPPORTED_STREAM,
                                           MEDIA_E_ENCRYPTED_STREAM, E_ABORT};

std::string Hex(HRESULT status) {
  std::ostringstream text;
  text << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<unsigned>(status);
  return text.str();
}

TEST(ExplainCaptureTest, TheDiskAloneDecidesThatAPictureWasMade) {
  for (const HRESULT status : kCaptureStatuses) {
    for (const HRESULT run : kRunStatuses) {
      SCOPED_TRACE("status " + Hex(status) + ", run " + Hex(run));
      EXPECT_EQ(ExplainCapture(status, run, true), ShotOutcome::kPictureMade);
      EXPECT_NE(ExplainCapture(status, run, false), ShotOutcome::kPictureMade);
    }
  }
}

// A capture succeeds without a picture only when the file has no video
// stream: any success code says so.
TEST(ExplainCaptureTest, ASuccessWithoutAPictureIsAFileWithoutVideo) {
  for (const HRESULT status : {kStatusNoVideoStream, S_OK, S_FALSE}) {
    for (const HRESULT run : kRunStatuses) {
      EXPECT_EQ(ExplainCapture(status, run, false), ShotOutcome::kNoVideoStream)
          << "status " << Hex(status) << ", run " << Hex(run);
    }
  }
}

// Only a grab that buffered nothing is explained by how the run ended, and
// then exactly as that failure would be were it the capture's own status.
TEST(ExplainCaptureTest, TheRunSpeaksOnlyWhenNothingWasBuffered) {
  for (const HRESULT run : kRunStatuses) {
    SCOPED_TRACE("run " + Hex(run));
    const ShotOutcome expected =
        FAILED(run) ? ExplainCapture(run, S_OK, false) : ShotOutcome::kNothingAtThatTime;
    EXPECT_EQ(ExplainCapture(kStatusNoBufferedFrame, run, false), expected);
    EXPECT_EQ(ReasonStatus(kStatusNoBufferedFrame, run),
              FAILED(run) ? run : kStatusNoBufferedFrame);
    for (const HRESULT status : kCaptureStatuses) {
      if (status == kStatusNoBufferedFrame) {
        continue;
      }
      SCOPED_TRACE("status " + Hex(status));
      EXPECT_EQ(ExplainCapture(status, run, false), ExplainCapture(status, S_OK, false));
      EXPECT_EQ(ReasonStatus(status, run), status);
    }
  }
}

TEST(ExplainCaptureTest, AFailureNobodyMappedIsReportedAsFailed) {
  for (const HRESULT status :
       {REGDB_E_CLASSNOTREG, E_NOTIMPL, E_INVALIDARG, E_POINTER, MakeFailure(0x80041234)}) {
    EXPECT_EQ(ExplainCapture(status, S_OK, false), ShotOutcome::kOtherFailure) << Hex(status);
  }
}

// The reasons a person acts on, each from the status the capture or the
// detector gives for it.
struct MappingCase {
  const char* name;
  HRESULT status;
  ShotOutcome outcome;
};

void PrintTo(const MappingCase& c, std::ostream* out) {
  *out << c.name;
}

class ExplainMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(ExplainMappingTest, GivesTheReasonToActOn) {
  EXPECT_EQ(ExplainCapture(GetParam().status, S_OK, false), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ExplainMappingTest,
    testing::Values(
        MappingCase{"MissingFile", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                    ShotOutcome::kNoSuchFile},
        MappingCase{"NotMedia", VFW_E_UNKNOWN_FILE_TYPE, ShotOutcome::kNotReadableVideo},
        MappingCase{"UnreadableFolderOrFile", E_ACCESSDENIED, ShotOutcome::kNotReadableVideo},
        MappingCase{"GrabberFormatRefused", kStatusUnacceptableFormat,
                    ShotOutcome::kNotReadableVideo},
        MappingCase{"PastTheEnd", kStatusNoBufferedFrame, ShotOutcome::kNothingAtThatTime},
        MappingCase{"Encrypted", MEDIA_E_ENCRYPTED_STREAM, ShotOutcome::kEncrypted},
        MappingCase{"DolbyVisionOnly", MEDIA_E_DOLBY_VISION_ONLY, ShotOutcome::kDolbyVisionOnly},
        MappingCase{"ReaderOverItsBudget", E_ABORT, ShotOutcome::kOverBudget},
        MappingCase{"DetectorOutOfMemory", E_OUTOFMEMORY, ShotOutcome::kOutOfMemory},
        MappingCase{"PixelBufferNotAllocated", kStatusPixelBufferAllocationFailed,
                    ShotOutcome::kOutOfMemory}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

std::vector<ShotOutcome> EveryOutcome() {
  std::vector<ShotOutcome> outcomes;
  for (int value = static_cast<int>(ShotOutcome::kPictureMade);
       value <= static_cast<int>(ShotOutcome::kOtherFailure); ++value) {
    outcomes.push_back(static_cast<ShotOutcome>(value));
  }
  return outcomes;
}

// A reason is one line's worth of words; a keyword is stable, lower-case
// words joined by hyphens. Two outcomes never share either, or the answer
// would not tell them apart.
TEST(OutcomeWordsTest, EveryOutcomeHasItsOwnReasonAndKeyword) {
  std::set<std::string> reasons;
  std::set<std::string> keywords;
  for (const ShotOutcome outcome : EveryOutcome()) {
    const std::string reason = DescribeOutcome(outcome);
    const std::string keyword = OutcomeKeyword(outcome);
    SCOPED_TRACE(keyword);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_TRUE(reasons.insert(reason).second) << "shared reason: " << reason;
    ASSERT_FALSE(keyword.empty());
    EXPECT_NE(keyword.front(), '-');
    EXPECT_NE(keyword.back(), '-');
    for (const char c : keyword) {
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '-') << keyword;
    }
    EXPECT_TRUE(keywords.insert(keyword).second) << "shared keyword: " << keyword;
  }
  // The two a program checks for: a picture, and a failure of no known kind.
  EXPECT_STREQ(OutcomeKeyword(ShotOutcome::kPictureMade), "written");
  EXPECT_STREQ(OutcomeKeyword(ShotOutcome::kOtherFailure), "failed");
}

}  // namespace
