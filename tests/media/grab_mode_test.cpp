// Bitmap-grab mode on the real detector: what it refuses, and the graph it
// builds on the open file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "capture/media_type.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "reader/search/frame_source.h"

namespace {

namespace fs = std::filesystem;
using media_test::NewDetector;
using media_test::OpenOn;
using media_test::OpenPath;
using media_test::RefCount;

// The parameter is a time in seconds for EnterBitmapGrabMode. Every value runs as a separate test
// on a detector of its own, so one refusal cannot influence the next.
class RefusedTimeTest : public testing::TestWithParam<double> {};

TEST_P(RefusedTimeTest, TimeMustBeAFiniteNumberOfSecondsFromTheStart) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  EXPECT_EQ(detector->EnterBitmapGrabMode(GetParam()), E_INVALIDARG);
  OwnedInterface<ISampleGrabber> grabber;
  // A refused time must not leave the detector half in grab mode: the grabber is still withheld,
  // with the same status as before any entry.
  EXPECT_EQ(detector->GetSampleGrabber(grabber.Receive()), VFW_E_WRONG_STATE);
  EXPECT_FALSE(grabber);
}

// NaN compares false with every number, so a plain `seconds < 0` check would let it through. -1e-9
// is less than one 100 ns unit, so rounding to such units before the sign check would turn it into
// an acceptable 0.
INSTANTIATE_TEST_SUITE_P(Times, RefusedTimeTest,
                         testing::Values(-1.0, -1e-9, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()));

struct NotVideo {
  const char* name;
  // A function and not a path, so the fixture is made when the test runs and not while the
  // parameter list is built.
  fs::path (*file)();
  LONG stream;
};

void PrintTo(const NotVideo& stream, std::ostream* out) {
  *out << stream.name;
}

class NotVideoTest : public testing::TestWithParam<NotVideo> {};

TEST_P(NotVideoTest, OnlyAVideoStreamCanBeGrabbed) {
  OwnedInterface<IMediaDet> detector = OpenOn(GetParam().file(), GetParam().stream);
  ASSERT_TRUE(detector);
  // Time 0 is accepted on a video stream in the tests below, so this refusal comes from the kind
  // of stream and not from the time.
  EXPECT_EQ(detector->EnterBitmapGrabMode(0), VFW_E_INVALIDMEDIATYPE);
}

INSTANTIATE_TEST_SUITE_P(Streams, NotVideoTest,
                         testing::Values(NotVideo{"audio", media_test::AudioThenVideoMkv, 0},
                                         NotVideo{"cover_picture", media_test::CoverFirstMp4, 0}),
                         [](const testing::TestParamInfo<NotVideo>& info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // the list and keep to letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(GrabModeTest, NoGrabberBeforeBitmapGrabMode) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  // A junk pointer that is never dereferenced: starting from null, the last check would pass even
  // if the call left the output alone.
  ISampleGrabber* grabber = reinterpret_cast<ISampleGrabber*>(0x1);
  EXPECT_EQ(detector->GetSampleGrabber(&grabber), VFW_E_WRONG_STATE);
  EXPECT_EQ(grabber, nullptr);
}

TEST(GrabModeTest, GrabberIsConnectedWithTheUprightPictureAsABitmap) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  ASSERT_EQ(detector->EnterBitmapGrabMode(0.5), S_OK);
  OwnedInterface<ISampleGrabber> grabber;
  ASSERT_EQ(detector->GetSampleGrabber(grabber.Receive()), S_OK);
  ASSERT_TRUE(grabber);
  EXPECT_EQ(RefCount(grabber.Get()), 2u);  // the graph's and ours

  AM_MEDIA_TYPE type{};
  ASSERT_EQ(grabber->GetConnectedMediaType(&type), S_OK);
  // The copy below reads this many bytes from the format block, so a wrong size has to end the
  // test here.
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));
  EXPECT_EQ(info.bmiHeader.biWidth, 64);
  // In a bitmap header a positive height means rows stored bottom-up.
  EXPECT_EQ(info.bmiHeader.biHeight, 48);
  // Three bytes a pixel: 64 * 3 = 192 bytes a row, already a multiple of four and so without
  // padding, and 192 * 48 = 9216 in all.
  EXPECT_EQ(info.bmiHeader.biSizeImage, 64u * 3 * 48);
  // In 100 ns units: 10,000,000 / 10 frames per second.
  EXPECT_EQ(info.AvgTimePerFrame, 1'000'000);
  ReleaseMediaTypeFields(type);
}

TEST(GrabModeTest, DetectorMayBeReleasedBeforeItsGraphRuns) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  ASSERT_EQ(detector->EnterBitmapGrabMode(0.5), S_OK);
  OwnedInterface<ISampleGrabber> grabber;
  OwnedInterface<IBaseFilter> filter;
  OwnedInterface<IMediaControl> control;
  OwnedInterface<IMediaEvent> event;
  ASSERT_EQ(detector->GetSampleGrabber(grabber.Receive()), S_OK);
  ASSERT_EQ(grabber->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  FILTER_INFO info{};
  // The graph is reached through the grabber's own filter. QueryFilterInfo adds a reference to
  // pGraph, which is given back below once the control and event interfaces hold theirs.
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  ASSERT_NE(info.pGraph, nullptr);
  info.pGraph->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
  info.pGraph->QueryInterface(IID_IMediaEvent, event.ReceiveVoid());
  info.pGraph->Release();
  // Both settings must precede Run: buffering keeps the sample for GetCurrentBuffer, and one-shot
  // ends the run after the first sample.
  grabber->SetBufferSamples(TRUE);
  grabber->SetOneShot(TRUE);

  detector.Reset();  // the file stays open for the graph

  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  // INFINITE becomes -1 as a LONG, which waits without a time limit.
  EXPECT_EQ(event->WaitForCompletion(static_cast<LONG>(INFINITE), &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  LONG size = 0;
  // A null buffer asks for the size alone.
  EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
  EXPECT_EQ(size, 64 * 3 * 48);
}

TEST(GrabModeTest, EnteringAgainBuildsANewGraph) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  ASSERT_EQ(detector->EnterBitmapGrabMode(0), S_OK);
  OwnedInterface<ISampleGrabber> first;
  ASSERT_EQ(detector->GetSampleGrabber(first.Receive()), S_OK);

  ASSERT_EQ(detector->EnterBitmapGrabMode(1), S_OK);

  OwnedInterface<ISampleGrabber> second;
  ASSERT_EQ(detector->GetSampleGrabber(second.Receive()), S_OK);
  // `first` still holds the old grabber, so its address cannot have been given to the new one and
  // the comparison is meaningful.
  EXPECT_NE(first.Get(), second.Get());
  // Nobody holds the first graph any more: its grabber is in none.
  OwnedInterface<IBaseFilter> filter;
  ASSERT_EQ(first->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  // Null also means there is no graph reference to release here, unlike in the test above.
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST(GrabModeTest, AFailedEntryLeavesNoGrabberOfTheLastOne) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  // A successful entry comes first, so that there is a grabber which the failed one has to take
  // away.
  ASSERT_EQ(detector->EnterBitmapGrabMode(0), S_OK);

  EXPECT_EQ(detector->EnterBitmapGrabMode(-1), E_INVALIDARG);

  OwnedInterface<ISampleGrabber> grabber;
  EXPECT_EQ(detector->GetSampleGrabber(grabber.Receive()), VFW_E_WRONG_STATE);
}

}  // namespace
