// The detector's own extension, IMediaDetFrameChoice: reached from the
// detector by QueryInterface, it sets which frame grabs take and tells when
// the frame a grab took is shown, on the graph's run and on a scaled grab
// alike.
#include <gtest/gtest.h>

#include <memory>

#include "capture/grab_one_frame.h"
#include "media_fixtures.h"
#include "media_test_support.h"

namespace {

using media_test::NewDetector;
using media_test::OpenOn;

// media_test::VideoMp4: 10 frames a second, a keyframe every 5 frames.
constexpr double kAsked = 0.77;
// Frames start every 0.1 s, so at 0.77 the one that began at 0.7 is still shown; the next starts
// at 0.8.
constexpr double kFrameOnScreen = 0.7;
// Five frames at 0.1 s put a keyframe every 0.5 s, and the last one at or before 0.77 is at 0.5.
constexpr double kKeyframeBefore = 0.5;
constexpr double kPastTheEnd = 1000;

// A failed query is recorded but does not end the test, as ASSERT macros cannot be used in a
// function that returns a value. Callers therefore assert the result before using it.
OwnedInterface<IMediaDetFrameChoice> ChoiceOf(IMediaDet& detector) {
  OwnedInterface<IMediaDetFrameChoice> choice;
  EXPECT_EQ(detector.QueryInterface(IID_IMediaDetFrameChoice, choice.ReceiveVoid()), S_OK);
  return choice;
}

// Takes the graph's frame, or has the detector scale it to half its size.
class Writer final : public FrameWriter {
 public:
  explicit Writer(bool scaled) : scaled_(scaled) {}
  PictureSize ChooseSize(PictureSize delivered) override {
    return scaled_ ? PictureSize{delivered.width / 2, delivered.height / 2} : delivered;
  }
  // Only the number of calls matters. The pixels are freed when the unique_ptr parameter is
  // destroyed.
  void Write(const BITMAPINFOHEADER&, std::unique_ptr<BYTE[]>) override { ++frames; }
  int frames = 0;

 private:
  bool scaled_;
};

TEST(FrameChoiceTest, IsAnInterfaceOfTheDetectorItself) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  ASSERT_TRUE(detector);
  OwnedInterface<IMediaDetFrameChoice> choice = ChoiceOf(*detector.Get());
  ASSERT_TRUE(choice);
  // COM tells objects apart by their IUnknown pointer: two interfaces belong to one object only if
  // both give the same address for it. Other interface pointers of one object may differ.
  OwnedInterface<IUnknown> from_detector;
  OwnedInterface<IUnknown> from_choice;
  ASSERT_EQ(detector->QueryInterface(IID_IUnknown, from_detector.ReceiveVoid()), S_OK);
  ASSERT_EQ(choice->QueryInterface(IID_IUnknown, from_choice.ReceiveVoid()), S_OK);
  EXPECT_EQ(from_detector.Get(), from_choice.Get());
  OwnedInterface<IMediaDet> back;
  ASSERT_EQ(choice->QueryInterface(IID_IMediaDet, back.ReceiveVoid()), S_OK);
  EXPECT_EQ(back.Get(), detector.Get());
}

TEST(FrameChoiceTest, TakesOnlyTheModesItKnows) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  ASSERT_TRUE(detector);
  OwnedInterface<IMediaDetFrameChoice> choice = ChoiceOf(*detector.Get());
  ASSERT_TRUE(choice);
  LONG mode = -1;
  EXPECT_EQ(choice->get_GrabMode(&mode), S_OK);
  EXPECT_EQ(mode, kGrabExactFrame);
  for (const LONG refused : {-1L, 2L, 0x7FFFFFFFL}) {
    EXPECT_EQ(choice->put_GrabMode(refused), E_INVALIDARG) << refused;
  }
  EXPECT_EQ(choice->put_GrabMode(kGrabKeyframe), S_OK);
  EXPECT_EQ(choice->get_GrabMode(&mode), S_OK);
  EXPECT_EQ(mode, kGrabKeyframe);
  EXPECT_EQ(choice->get_GrabMode(nullptr), E_POINTER);
  double seconds = 1;
  // No file is open here, which has a status of its own; an open file without a grab gives
  // kStatusNoFrameTaken instead. The null pointer below is reported as E_POINTER even in this
  // state.
  EXPECT_EQ(choice->get_GrabbedFrameTime(&seconds), kStatusNoFileOpen);
  EXPECT_EQ(choice->get_GrabbedFrameTime(nullptr), E_POINTER);
}

struct ChoiceRow {
  const char* name;
  LONG mode;
  bool scaled;
  double expected;
};

void PrintTo(const ChoiceRow& row, std::ostream* out) {
  *out << row.name;
}

class GrabbedFrameTimeTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(GrabbedFrameTimeTest, IsThatOfTheFrameTaken) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  OwnedInterface<IMediaDetFrameChoice> choice = ChoiceOf(*detector.Get());
  ASSERT_TRUE(choice);
  double seconds = -1;
  EXPECT_EQ(choice->get_GrabbedFrameTime(&seconds), kStatusNoFrameTaken);
  // The mode has to be set before the grab, since it decides which frame that grab takes.
  ASSERT_EQ(choice->put_GrabMode(GetParam().mode), S_OK);

  Writer writer(GetParam().scaled);
  ASSERT_EQ(GrabOneFrame(*detector.Get(), kAsked, writer), S_OK);
  ASSERT_EQ(writer.frames, 1);
  ASSERT_EQ(choice->get_GrabbedFrameTime(&seconds), S_OK);
  // Tenths such as 0.7 have no exact binary form, so the comparison allows a few units in the last
  // place.
  EXPECT_DOUBLE_EQ(seconds, GetParam().expected);

  // A grab that takes nothing leaves no time of an earlier one behind.
  Writer past(GetParam().scaled);
  // The status is not checked: what counts is that nothing was written and that the time of the
  // successful grab above is gone.
  GrabOneFrame(*detector.Get(), kPastTheEnd, past);
  EXPECT_EQ(past.frames, 0);
  EXPECT_EQ(choice->get_GrabbedFrameTime(&seconds), kStatusNoFrameTaken);
}

// Each mode runs with and without scaling, and scaling must not change the expected time.
INSTANTIATE_TEST_SUITE_P(
    Grabs, GrabbedFrameTimeTest,
    testing::Values(ChoiceRow{"ExactFromTheGraph", kGrabExactFrame, false, kFrameOnScreen},
                    ChoiceRow{"ExactScaled", kGrabExactFrame, true, kFrameOnScreen},
                    ChoiceRow{"KeyframeFromTheGraph", kGrabKeyframe, false, kKeyframeBefore},
                    ChoiceRow{"KeyframeScaled", kGrabKeyframe, true, kKeyframeBefore}),
    [](const testing::TestParamInfo<ChoiceRow>& info) { return std::string(info.param.name); });

}  // namespace
