// The capture's calls and releases, observed through a recording detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_frame.h"
#include "capture/capture_frame_to_jpeg.h"
#include "common/status.h"
#include "doubles/recording_detector.h"
#include "platform/com.h"
#include "platform/gdiplus.h"
#include "support/run_as_caller.h"

namespace {

using doubles::DetectorScript;
using doubles::RecordingDetector;
using Names = std::vector<std::string>;

// Fails the next nothrow array allocation, standing in for memory running out.
bool fail_next_array_allocation = false;

}  // namespace

// Replaces the global nothrow form for the whole test program. The flag clears itself as it fires,
// so one allocation fails and the next goes to malloc again. A request for 0 bytes asks malloc for
// 1, since malloc(0) may return null, which would read as a failure.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (fail_next_array_allocation) {
    fail_next_array_allocation = false;
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}
// Blocks from the replacement above come from malloc, so they have to go back through free.
void operator delete[](void* block) noexcept {
  std::free(block);
}
// The compiler may call this sized form instead, so it has to free the same way.
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

// Gives a test the COM and imaging set-up, a scratch folder of its own and Capture, which runs the
// whole capture against a scripted detector.
class CaptureSequenceTest : public testing::Test {
 protected:
  // The imaging library is started so that a frame that reaches the writer
  // shows up on disk: the tests that expect no picture could not fail
  // otherwise.
  void SetUp() override {
    CoInitialize(nullptr);
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    // A fatal failure here keeps the test body from running without the imaging library.
    ASSERT_EQ(GdiplusStartup(&imaging_token_, &input, nullptr), Ok);
  }
  void TearDown() override {
    GdiplusShutdown(imaging_token_);
    CoUninitialize();
  }

  HRESULT Capture(RecordingDetector& detector, double seconds = 5) {
    // CaptureFrameToJpeg is given no detector, so the scripted one has to be registered before the
    // call. The path's 16 characters show up in the journal as put_Filename(16 units), which a
    // test below expects.
    detector.Register();
    return CaptureFrameToJpeg(u"/videos/clip.mp4", output_.c_str(), seconds);
  }

  ULONG_PTR imaging_token_ = 0;
  // Where a picture would land: a capture that must write none leaves the
  // folder empty.
  test_support::ScratchDir scratch_;
  // Declared after scratch_, because members are initialised in that order and this one needs the
  // folder's path.
  std::u16string output_ = (scratch_ / "picture.jpg").u16string();
};

// One way for the capture to fail: arrange changes a default script, and status and releases are
// what must come of it. arrange is a plain function pointer, so its lambdas cannot capture.
struct FailureCase {
  const char* name;
  void (*arrange)(DetectorScript&);
  HRESULT status;
  Names releases;
};

// googletest finds this by its name and prints the case with it, instead of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class CaptureFailureTest : public CaptureSequenceTest,
                           public testing::WithParamInterface<FailureCase> {};

// Scripted as the result of the call under test, so a row expecting it shows that the capture
// returns the call's status unchanged.
constexpr HRESULT kFailure = MakeFailure(0x80041234);

// The lists are compared whole, so a missing, repeated or misplaced release fails, and so does a
// picture left on disk.
TEST_P(CaptureFailureTest, ReturnsTheStatusAndReleasesWhatItHeldInReverse) {
  DetectorScript script;
  GetParam().arrange(script);
  RecordingDetector detector(script);

  EXPECT_EQ(Capture(detector), GetParam().status);
  EXPECT_EQ(detector.Releases(), GetParam().releases);
  EXPECT_EQ(detector.Leaks(), Names{});
  EXPECT_EQ(scratch_.Entries(), Names{});
}

const Names kDetectorOnly = {"detector"};
// connected-type-unknown belongs in the list once the connected type has been read, so
// ConnectionUnreadable spells out its shorter list.
const Names kThroughFilter = {"connected-type-unknown", "filter", "grabber", "detector"};

// The rows follow the capture from step to step, and the releases expected grow with what it holds
// by then: none, the detector, then the grabber, the filter, the connected type's object, the
// graph, the event and the control.
INSTANTIATE_TEST_SUITE_P(
    EveryExit, CaptureFailureTest,
    testing::Values(
        FailureCase{"DetectorCannotBeCreated",
                    [](DetectorScript& s) { s.create = kFailure; },
                    kFailure,
                    {}},
        FailureCase{"FileCannotBeOpened", [](DetectorScript& s) { s.put_filename = kFailure; },
                    kFailure, kDetectorOnly},
        FailureCase{"StreamsCannotBeCounted",
                    [](DetectorScript& s) { s.get_output_streams = kFailure; }, kFailure,
                    kDetectorOnly},
        FailureCase{"StreamCannotBeSelected",
                    [](DetectorScript& s) { s.put_current_stream = kFailure; }, kFailure,
                    kDetectorOnly},
        FailureCase{"StreamTypeCannotBeRead",
                    [](DetectorScript& s) { s.get_stream_media_type = kFailure; }, kFailure,
                    kDetectorOnly},
        FailureCase{"NoVideoStream",
                    [](DetectorScript& s) {
                      // Two streams, neither of them video, so the search has to come to its end;
                      // the row below has nothing to search.
                      s.stream_major_types = {MEDIATYPE_Audio, MEDIATYPE_Text};
                    },
                    kStatusNoVideoStream, kDetectorOnly},
        FailureCase{"NoStreamsAtAll", [](DetectorScript& s) { s.stream_major_types = {}; },
                    kStatusNoVideoStream, kDetectorOnly},
        FailureCase{"GrabModeRefused",
                    [](DetectorScript& s) { s.enter_bitmap_grab_mode = kFailure; }, kFailure,
                    kDetectorOnly},
        FailureCase{"GrabberRefused",
                    [](DetectorScript& s) {
                      // The call fails and hands out nothing. In the next row it fails but still
                      // hands out a grabber, which then has to be released.
                      s.get_sample_grabber = kFailure;
                      s.sample_grabber_present = false;
                    },
                    kFailure, kDetectorOnly},
        FailureCase{"GrabberRefusedButHandedOut",
                    [](DetectorScript& s) { s.get_sample_grabber = kFailure; }, kFailure,
                    Names{"grabber", "detector"}},
        FailureCase{"GrabberMissingOnSuccess",
                    [](DetectorScript& s) {
                      // S_FALSE counts as success, so a check of the status alone would go on with
                      // a null grabber.
                      s.get_sample_grabber = S_FALSE;
                      s.sample_grabber_present = false;
                    },
                    S_FALSE, kDetectorOnly},
        FailureCase{"GrabberHasNoFilterView",
                    [](DetectorScript& s) { s.filter_view_present = false; }, E_NOINTERFACE,
                    Names{"grabber", "detector"}},
        FailureCase{"ConnectionUnreadable",
                    [](DetectorScript& s) { s.get_connected_media_type = kFailure; }, kFailure,
                    Names{"filter", "grabber", "detector"}},
        FailureCase{"ConnectionNotVideoInfo",
                    [](DetectorScript& s) { s.connected_format_type = FORMAT_WaveFormatEx; },
                    kStatusUnacceptableFormat, kThroughFilter},
        FailureCase{
            "ConnectionFormatBlockTooShort",
            [](DetectorScript& s) { s.connected_format_bytes = sizeof(VIDEOINFOHEADER) - 1; },
            kStatusUnacceptableFormat, kThroughFilter},
        FailureCase{"FilterInfoRefused", [](DetectorScript& s) { s.query_filter_info = kFailure; },
                    kFailure, kThroughFilter},
        FailureCase{"FilterInNoGraph", [](DetectorScript& s) { s.graph_present = false; },
                    E_UNEXPECTED, kThroughFilter},
        FailureCase{"GraphHasNoEvents", [](DetectorScript& s) { s.event_present = false; },
                    E_NOINTERFACE,
                    Names{"connected-type-unknown", "graph", "filter", "grabber", "detector"}},
        FailureCase{
            "GraphHasNoControl", [](DetectorScript& s) { s.control_present = false; },
            E_NOINTERFACE,
            Names{"connected-type-unknown", "graph", "event", "filter", "grabber", "detector"}},
        FailureCase{"RunRefused", [](DetectorScript& s) { s.run = kFailure; }, kFailure,
                    Names{"connected-type-unknown", "graph", "control", "event", "filter",
                          "grabber", "detector"}},
        FailureCase{"SampleCannotBeCopied", [](DetectorScript& s) { s.copy_buffer = kFailure; },
                    kFailure,
                    Names{"connected-type-unknown", "graph", "control", "event", "filter",
                          "grabber", "detector"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Where the first `call` stands in the journal; the journal's size when it
// is not there.
std::size_t PositionOf(const Names& journal, const std::string& call) {
  // Tests read a result below the size as the call having been made, and one equal to it as never
  // made.
  return static_cast<std::size_t>(std::find(journal.begin(), journal.end(), call) -
                                  journal.begin());
}

// Only the orderings the grab depends on are pinned: any other order of the
// same calls is as good.
TEST_F(CaptureSequenceTest, GrabsTheFirstVideoStreamInTheOrderItNeedsAndReturnsTheCopyStatus) {
  DetectorScript script;
  // Stream 1 is the first video stream; the second one, at 2, would show a search that went on too
  // far.
  script.stream_major_types = {MEDIATYPE_Audio, MEDIATYPE_Video, MEDIATYPE_Video};
  script.copy_buffer = S_FALSE;  // a success code that is not S_OK travels up unchanged
  RecordingDetector detector(script);

  EXPECT_EQ(Capture(detector, 12), S_FALSE);

  const Names& journal = detector.journal();
  // The first video stream is the one grabbed: it is selected last before
  // the grab begins, and the stream after it is never looked at.
  const std::size_t grab = PositionOf(journal, "detector.EnterBitmapGrabMode(12)");
  ASSERT_LT(grab, journal.size()) << "the grab never began at the time asked";
  // Searches backwards from the entry just before the grab. With 20 entries and the grab at 8,
  // rbegin + 12 is entry 7.
  const auto selected = std::find_if(
      journal.rbegin() + static_cast<std::ptrdiff_t>(journal.size() - grab), journal.rend(),
      [](const std::string& call) { return call.rfind("detector.put_CurrentStream(", 0) == 0; });
  ASSERT_NE(selected, journal.rend()) << "no stream selected before the grab";
  EXPECT_EQ(*selected, "detector.put_CurrentStream(1)");
  EXPECT_EQ(PositionOf(journal, "detector.put_CurrentStream(2)"), journal.size());

  // Pairs of a call and one that must come later. The sample settings precede Run, and the size is
  // asked after the graph completes and before the copy. The copy takes 24 bytes because the
  // default 4x2 frame has two rows of 4 * 3 = 12 bytes.
  const std::vector<std::pair<std::string, std::string>> kBefore = {
      {"detector.put_Filename(16 units)", "detector.get_OutputStreams()"},
      {"detector.EnterBitmapGrabMode(12)", "detector.GetSampleGrabber()"},
      {"grabber.SetCallback(null, 1)", "control.Run()"},
      {"grabber.SetOneShot(1)", "control.Run()"},
      {"grabber.SetBufferSamples(1)", "control.Run()"},
      {"grabber.GetConnectedMediaType()", "grabber.GetCurrentBuffer(24 bytes)"},
      {"control.Run()", "event.WaitForCompletion(-1)"},
      {"event.WaitForCompletion(-1)", "grabber.GetCurrentBuffer(size)"},
      {"grabber.GetCurrentBuffer(size)", "grabber.GetCurrentBuffer(24 bytes)"},
  };
  for (const auto& [first, then] : kBefore) {
    EXPECT_LT(PositionOf(journal, first), journal.size()) << first << " never called";
    EXPECT_LT(PositionOf(journal, first), PositionOf(journal, then))
        << first << " must come before " << then;
  }
  // back() on an empty list is undefined, so the test stops here if nothing was released.
  ASSERT_FALSE(detector.Releases().empty());
  EXPECT_EQ(detector.Releases().back(), "detector");  // everything it handed out goes first
  EXPECT_EQ(detector.Leaks(), Names{});
}

TEST_F(CaptureSequenceTest, ReleasesEveryStreamTypeItReadsButFreesOnlyOwnedBlocks) {
  DetectorScript script;
  // Both types are read on the way to the video stream and each carries an object to release,
  // hence two stream-type-unknown entries. The refused grab mode ends the run before the grabber
  // or filter add theirs.
  script.stream_major_types = {MEDIATYPE_Audio, MEDIATYPE_Video};
  script.stream_type_has_unknown = true;
  script.stream_type_has_unowned_block = true;  // cbFormat 0: the block must not be freed
  script.enter_bitmap_grab_mode = kFailure;
  RecordingDetector detector(script);

  EXPECT_EQ(Capture(detector), kFailure);
  EXPECT_EQ(detector.Releases(), (Names{"stream-type-unknown", "stream-type-unknown", "detector"}));
  EXPECT_EQ(detector.Leaks(), Names{});
}

TEST_F(CaptureSequenceTest, FailedPixelBufferAllocationEndsWithMinusOne) {
  RecordingDetector detector(DetectorScript{});
  // Armed last, right before the capture, so that no earlier allocation uses it up.
  fail_next_array_allocation = true;

  EXPECT_EQ(Capture(detector), kStatusPixelBufferAllocationFailed);
  // Disarmed in case the capture never made such an allocation, which would leave the failure to a
  // later test.
  fail_next_array_allocation = false;
  EXPECT_EQ(detector.Releases(), (Names{"connected-type-unknown", "graph", "control", "event",
                                        "filter", "grabber", "detector"}));
  EXPECT_EQ(detector.Leaks(), Names{});
  EXPECT_EQ(scratch_.Entries(), Names{});
}

TEST_F(CaptureSequenceTest, AnEmptySampleStillRunsToTheCopyButWritesNothing) {
  DetectorScript script;
  script.reported_buffer_size = 0;
  RecordingDetector detector(script);

  EXPECT_EQ(Capture(detector), S_OK);
  // Five entries follow the copy. In a journal shorter than six the subtraction wraps around, and
  // at() throws instead of reading out of bounds.
  EXPECT_EQ(detector.journal().at(detector.journal().size() - 6),
            "grabber.GetCurrentBuffer(0 bytes)");
  EXPECT_EQ(scratch_.Entries(), Names{});
}

// Which copies reach the writer: only a complete one, whose bytes the
// grabber copied successfully into the block allocated here.
struct CopyCase {
  const char* name;
  void (*arrange)(DetectorScript&);
  // S_OK also where an incomplete copy is dropped, so the status alone does not tell whether a
  // picture was written.
  HRESULT status;
  Names written;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
  *out << c.name;
}

class CopyWriteTest : public CaptureSequenceTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyWriteTest, WritesOnlyACompleteSuccessfulCopy) {
  DetectorScript script;
  GetParam().arrange(script);
  RecordingDetector detector(script);

  EXPECT_EQ(Capture(detector), GetParam().status);
  EXPECT_EQ(scratch_.Entries(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyWriteTest,
    testing::Values(
        CopyCase{"Complete", [](DetectorScript&) {}, S_OK, Names{"picture.jpg"}},
        CopyCase{"Failed", [](DetectorScript& s) { s.copy_buffer = kFailure; }, kFailure, {}},
        CopyCase{"ShorterThanItsHeader",
                 [](DetectorScript& s) { s.reported_buffer_size = 23; },  // the 4x2 frame needs 24
                 S_OK,
                 {}},
        CopyCase{"ClaimingMoreThanWasAllocated",
                 [](DetectorScript& s) {
                   // The claimed 24 bytes would satisfy the header's need; only comparing with the
                   // 23 allocated shows that the frame is incomplete.
                   s.reported_buffer_size = 23;  // the block allocated is one byte short
                   s.claimed_copy_size = 24;     // and the copy claims the whole frame
                 },
                 S_OK,
                 {}},
        CopyCase{"HeaderDescribingMoreThanAnyBuffer",
                 [](DetectorScript& s) {
                   // At 3 bytes a pixel a row takes about 6.4 billion bytes, and 2.1 billion rows
                   // make about 1.4e19, past the signed 64-bit limit of about 9.2e18. A product
                   // that wrapped to a negative number would look smaller than the 24 bytes
                   // reported.
                   s.frame_width = 0x7FFFFFFF;  // rows × height far beyond 64 bits
                   s.frame_height = 0x7FFFFFFF;
                   s.reported_buffer_size = 24;
                 },
                 S_OK,
                 {}}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// --- The caller's plan ---------------------------------------------------------

// A plan of the test's: the time and size it was told to choose, what the
// grab offered, and the header of every frame it was handed.
class RecordingPlan final : public CapturePlan {
 public:
  std::optional<double> time = 5;
  std::optional<PictureSize> size;  // none: the size delivered

  // Stays empty when ChooseSize was not called.
  std::optional<PictureSize> delivered;
  std::vector<BITMAPINFOHEADER> written;

  std::optional<double> ChooseTime(IMediaDet&) override { return time; }
  PictureSize ChooseSize(PictureSize offered) override {
    delivered = offered;
    return size.value_or(offered);
  }
  // Takes over the pixel block, which is freed when the call returns; the header is what the tests
  // look at.
  void Write(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]>) override {
    written.push_back(header);
  }
};

class CapturePlanTest : public CaptureSequenceTest {
 protected:
  // Hides the base's Capture, so these tests go to CaptureFrame with a plan of their own instead
  // of to CaptureFrameToJpeg.
  HRESULT Capture(RecordingDetector& detector, RecordingPlan& plan) {
    detector.Register();
    return CaptureFrame(u"/videos/clip.mp4", plan, &run_status_);
  }

  HRESULT run_status_ = E_UNEXPECTED;  // must be overwritten
};

TEST_F(CapturePlanTest, APlanWithoutATimeEndsTheCaptureBeforeTheGrab) {
  RecordingDetector detector(DetectorScript{});
  RecordingPlan plan;
  plan.time = std::nullopt;

  EXPECT_EQ(Capture(detector, plan), S_OK);
  EXPECT_EQ(run_status_, S_OK);
  // The time is asked once the stream is selected, and nothing follows.
  const Names& journal = detector.journal();
  // Keeps size() - 2 below from wrapping around.
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[journal.size() - 2], "detector.put_CurrentStream(0)");
  EXPECT_EQ(journal.back(), "release detector");
  EXPECT_EQ(detector.Releases(), kDetectorOnly);
  EXPECT_FALSE(plan.delivered.has_value());
  EXPECT_TRUE(plan.written.empty());
}

// The size offered is the frame's upright size, whichever way up its rows
// are stored; the plan taking it has the graph's own frame.
TEST_F(CapturePlanTest, TheDeliveredSizeTakesTheGraphsFrame) {
  DetectorScript script;
  script.frame_width = 6;
  script.frame_height = -3;  // top-down
  RecordingDetector detector(script);
  RecordingPlan plan;

  EXPECT_EQ(Capture(detector, plan), S_OK);
  // The offer is 6x3 without the sign, while the header handed to Write keeps -3, since the rows
  // still lie top-down.
  EXPECT_EQ(plan.delivered, (PictureSize{6, 3}));
  ASSERT_EQ(plan.written.size(), 1u);
  EXPECT_EQ(plan.written[0].biHeight, -3);
  EXPECT_LT(PositionOf(detector.journal(), "control.Run()"), detector.journal().size());
  EXPECT_EQ(PositionOf(detector.journal(), "detector.GetBitmapBits(5, 6x3, size)"),
            detector.journal().size());
}

TEST_F(CapturePlanTest, AnotherSizeIsScaledByTheDetectorAndTheGraphNeverRuns) {
  RecordingDetector detector(DetectorScript{});  // a 4x2 frame
  RecordingPlan plan;
  // Differs from the 4x2 on offer, which is what sends the capture to GetBitmapBits.
  plan.size = PictureSize{2, 1};

  EXPECT_EQ(Capture(detector, plan), S_OK);
  const Names& journal = detector.journal();
  const std::size_t asked = PositionOf(journal, "detector.GetBitmapBits(5, 2x1, size)");
  ASSERT_LT(asked, journal.size());
  // A header of 40 bytes, then one row of two pixels padded to 8 bytes.
  EXPECT_LT(asked, PositionOf(journal, "detector.GetBitmapBits(5, 2x1, 48 bytes)"));
  EXPECT_LT(PositionOf(journal, "detector.GetBitmapBits(5, 2x1, 48 bytes)"), journal.size());
  EXPECT_EQ(PositionOf(journal, "control.Run()"), journal.size());
  ASSERT_EQ(plan.written.size(), 1u);
  EXPECT_EQ(plan.written[0].biWidth, 2);
  EXPECT_EQ(plan.written[0].biHeight, 1);
  EXPECT_EQ(run_status_, S_OK);
  // The list stops at the filter because this way needs no graph, event or control.
  EXPECT_EQ(detector.Releases(), kThroughFilter);
  EXPECT_EQ(detector.Leaks(), Names{});
}

// Which scaled frames reach the plan: as with the graph's sample, only a
// complete one the detector copied successfully.
struct ScaledCase {
  const char* name;
  void (*arrange)(DetectorScript&);
  // A field of its own because it arms the global allocation flag, which is not part of the
  // script.
  bool allocation_fails;
  HRESULT status;
  bool written;
};

void PrintTo(const ScaledCase& c, std::ostream* out) {
  *out << c.name;
}

class ScaledFrameTest : public CapturePlanTest, public testing::WithParamInterface<ScaledCase> {};

TEST_P(ScaledFrameTest, WritesOnlyACompleteFrame) {
  DetectorScript script;
  GetParam().arrange(script);
  RecordingDetector detector(script);
  RecordingPlan plan;
  plan.size = PictureSize{2, 1};
  fail_next_array_allocation = GetParam().allocation_fails;

  EXPECT_EQ(Capture(detector, plan), GetParam().status);
  fail_next_array_allocation = false;
  EXPECT_EQ(plan.written.size(), GetParam().written ? 1u : 0u);
  // The same for a frame written and one refused: the scaled frame adds nothing to release.
  EXPECT_EQ(detector.Releases(), kThroughFilter);
  EXPECT_EQ(detector.Leaks(), Names{});
}

// 39 is one byte short of the 40-byte header, and 47 one short of 48, the header plus one row of 2
// * 3 = 6 bytes padded to 8. Both rows still expect S_OK.
INSTANTIATE_TEST_SUITE_P(
    Copies, ScaledFrameTest,
    testing::Values(ScaledCase{"Complete", [](DetectorScript&) {}, false, S_OK, true},
                    ScaledCase{"Refused", [](DetectorScript& s) { s.get_bitmap_bits = kFailure; },
                               false, kFailure, false},
                    ScaledCase{"BlockNotAllocated", [](DetectorScript&) {}, true,
                               kStatusPixelBufferAllocationFailed, false},
                    ScaledCase{"ShorterThanAHeader",
                               [](DetectorScript& s) { s.reported_bits_size = 39; }, false, S_OK,
                               false},
                    ScaledCase{"ShorterThanItsPixels",
                               [](DetectorScript& s) { s.reported_bits_size = 47; }, false, S_OK,
                               false}),
    [](const testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

}  // namespace
