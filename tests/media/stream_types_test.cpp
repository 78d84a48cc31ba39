// What the detector says about each stream of real files: major types in the
// container's order, the video and audio format blocks, rates and lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "capture/media_type.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using media_test::NewDetector;
using media_test::OpenOn;
using media_test::OpenPath;

// Puts the first character in the lowest byte, so the code reads in order in little-endian memory:
// 'H', '2', '6', '4' are 0x48, 0x32, 0x36, 0x34 and give 0x34363248. Meant for ASCII: where char
// is signed, a value above 0x7F would extend its sign into the higher bytes.
constexpr DWORD FourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 |
         static_cast<DWORD>(d) << 24;
}

// Words make a failed comparison readable where GUIDs would not. A type outside the four becomes
// "other", which no expected list contains, so it fails the test.
std::string MajorTypeName(const GUID& type) {
  if (IsEqualGUID(type, MEDIATYPE_Video)) {
    return "video";
  }
  if (IsEqualGUID(type, MEDIATYPE_Audio)) {
    return "audio";
  }
  if (IsEqualGUID(type, MEDIATYPE_Text)) {
    return "text";
  }
  if (IsEqualGUID(type, MEDIATYPE_Stream)) {
    return "stream";
  }
  return "other";
}

// One file and what is expected of it: major_types[i] belongs to stream i, and the length of the
// list is the expected number of streams. `file` is called in the test body, so building the
// parameters does not run ffmpeg.
struct StreamLayout {
  const char* name;
  std::function<fs::path()> file;
  std::vector<std::string> major_types;
};

// GoogleTest finds this by argument-dependent lookup and shows the name when a case fails.
void PrintTo(const StreamLayout& layout, std::ostream* out) {
  *out << layout.name;
}

class StreamLayoutTest : public testing::TestWithParam<StreamLayout> {};

// Asks for every stream's major type in two ways, through the full media type and through
// get_StreamType, and keeps a list for each, so that a disagreement shows which call is wrong.
TEST_P(StreamLayoutTest, ReportsEachStreamsMajorTypeInContainerOrder) {
  const fs::path file = GetParam().file();
  // An empty path means the fixture could not be made; stopping here keeps that apart from a
  // detector failure.
  ASSERT_FALSE(file.empty());
  OwnedInterface<IMediaDet> detector = NewDetector();
  ASSERT_EQ(OpenPath(*detector.Get(), file), S_OK);

  LONG count = 0;
  ASSERT_EQ(detector->get_OutputStreams(&count), S_OK);
  std::vector<std::string> from_media_type;
  std::vector<std::string> from_stream_type;
  for (LONG index = 0; index < count; ++index) {
    // The getters below describe the selected stream, so the selection has to come first in each
    // round.
    ASSERT_EQ(detector->put_CurrentStream(index), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(detector->get_StreamMediaType(&type), S_OK);
    EXPECT_EQ(type.pUnk, nullptr);
    from_media_type.push_back(MajorTypeName(type.majortype));
    // The caller owns the format block, and each round gets a new one, so it is freed before
    // `type` goes out of scope.
    ReleaseMediaTypeFields(type);
    GUID major{};
    ASSERT_EQ(detector->get_StreamType(&major), S_OK);
    from_stream_type.push_back(MajorTypeName(major));
  }
  // Comparing whole lists checks number, order and kind at once: for two_videos, a detector that
  // counted one stream would give {"video"} against {"video", "video"}.
  EXPECT_EQ(from_media_type, GetParam().major_types);
  EXPECT_EQ(from_stream_type, GetParam().major_types);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamLayoutTest,
    testing::Values(
        StreamLayout{"video", media_test::VideoMp4, {"video"}},
        StreamLayout{"audio_then_video", media_test::AudioThenVideoMkv, {"audio", "video"}},
        StreamLayout{"two_videos", media_test::TwoVideosMkv, {"video", "video"}},
        StreamLayout{"audio_only", media_test::ToneWav, {"audio"}},
        // A cover picture is stored as a one-picture video stream; it is no video.
        StreamLayout{"song_with_cover", media_test::SongWithCoverMp3, {"audio", "stream"}},
        StreamLayout{"cover_first", media_test::CoverFirstMp4, {"stream", "video"}}),
    [](const testing::TestParamInfo<StreamLayout>& info) { return std::string(info.param.name); });

TEST(StreamMediaTypeTest, VideoCarriesAVideoInfoHeaderOfTheCodedPicture) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(detector->get_StreamMediaType(&type), S_OK);

  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
  // The codec's four-character code appears twice, as the subtype GUID here and as biCompression
  // in the header below, and the two must agree.
  EXPECT_TRUE(IsEqualGUID(type.subtype, FourCcSubtype(FourCc('H', '2', '6', '4'))));
  EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_VideoInfo));
  EXPECT_TRUE(type.bTemporalCompression);
  // The size and pointer checks are assertions because the memcpy below relies on both.
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  ASSERT_NE(type.pbFormat, nullptr);
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));
  EXPECT_EQ(info.AvgTimePerFrame, 1'000'000);  // 10 frames a second in 100 ns units
  // The rate depends on the encoder, so the test only asks that one is stated.
  EXPECT_GT(info.dwBitRate, 0u);
  EXPECT_EQ(info.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(info.bmiHeader.biWidth, 64);
  EXPECT_EQ(info.bmiHeader.biHeight, 48);
  EXPECT_EQ(info.bmiHeader.biPlanes, 1);
  EXPECT_EQ(info.bmiHeader.biCompression, FourCc('H', '2', '6', '4'));
  ReleaseMediaTypeFields(type);
}

TEST(StreamMediaTypeTest, SecondVideoStreamHasItsOwnSize) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::TwoVideosMkv(), 1);
  ASSERT_TRUE(detector);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(detector->get_StreamMediaType(&type), S_OK);
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof(info));
  // Stream 0 is 64x48, so a detector that described the first video whatever the selection would
  // fail here.
  EXPECT_EQ(info.bmiHeader.biWidth, 32);
  EXPECT_EQ(info.bmiHeader.biHeight, 24);
  ReleaseMediaTypeFields(type);
}

TEST(StreamMediaTypeTest, AudioIsNamedButCarriesNoFormatBlock) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::ToneWav(), 0);
  ASSERT_TRUE(detector);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(detector->get_StreamMediaType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Audio));
  EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_None));
  // With no format block there is nothing to free, so the test ends without
  // ReleaseMediaTypeFields.
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
}

TEST(StreamMediaTypeTest, CoverPictureHasNoFormatBlock) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::CoverFirstMp4(), 0);
  ASSERT_TRUE(detector);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(detector->get_StreamMediaType(&type), S_OK);
  // The container stores the cover as a video track, yet it must not be reported as video: callers
  // would then expect a VIDEOINFOHEADER, which it does not have.
  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Stream));
  EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_None));
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
}

TEST(StreamPropertiesTest, RateAndLengthOfVideo) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::VideoMp4(), 0);
  ASSERT_TRUE(detector);
  double rate = 0;
  double length = 0;
  EXPECT_EQ(detector->get_FrameRate(&rate), S_OK);
  EXPECT_DOUBLE_EQ(rate, 10.0);
  EXPECT_EQ(detector->get_StreamLength(&length), S_OK);
  // The tolerance is one and a half frames of 0.1 s, so 1.85 to 2.15 passes.
  EXPECT_NEAR(length, 2.0, 0.15);
}

// The length of a Matroska video, whose stream states none, as a detector
// gives it: measured when asked for, before the file is opened.
double MatroskaVideoLength(bool measure) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  // A second interface of the same detector: the setting made through it governs what
  // get_StreamLength returns below.
  OwnedInterface<IMediaDetMeasuredLength> measured;
  if (!detector ||
      FAILED(detector->QueryInterface(IID_IMediaDetMeasuredLength, measured.ReceiveVoid())) ||
      FAILED(measured->put_MeasureLengths(measure ? TRUE : FALSE))) {
    // ADD_FAILURE and not an ASSERT macro, since those return without a value and cannot be used
    // in a function that returns a double.
    ADD_FAILURE() << "no detector that measures lengths";
    return -1;
  }
  const fs::path video = media_test::ShortVideoLongToneMkv();
  // Stays -1 if a step before get_StreamLength fails, which is no possible length and so fails the
  // caller's comparison as well.
  double length = -1;
  // The chain stops at the first failure, so the stream is selected only in an opened file and the
  // length asked for only after the selection.
  if (video.empty() || FAILED(OpenPath(*detector.Get(), video)) ||
      FAILED(detector->put_CurrentStream(0)) || FAILED(detector->get_StreamLength(&length))) {
    ADD_FAILURE() << "the video could not be opened";
  }
  return length;
}

TEST(StreamPropertiesTest, VideoLengthIsMeasuredOnlyWhenAskedFor) {
  // Not asked, the detector measures nothing and tells the file's length,
  // the longer sound's.
  EXPECT_NEAR(MatroskaVideoLength(false), 8.0, 0.15);
  // 20 frames of 0.1 s make 2.0. The tone's 8 seconds are far enough away that neither length can
  // pass for the other.
  EXPECT_NEAR(MatroskaVideoLength(true), 2.0, 1e-6);
}

TEST(StreamPropertiesTest, AudioHasNoFrameRate) {
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::AudioThenVideoMkv(), 0);
  ASSERT_TRUE(detector);
  double rate = -1;
  // The file does have a video with a rate, in stream 1, so the refusal shows that the selected
  // stream decides and not the file.
  EXPECT_EQ(detector->get_FrameRate(&rate), VFW_E_INVALIDMEDIATYPE);
}

TEST(CurrentStreamTest, IndexOutsideTheStreamsIsRefusedAndChangesNothing) {
  // Starts on stream 1 and not 0, so a refused call that fell back to the first stream would be
  // noticed.
  OwnedInterface<IMediaDet> detector = OpenOn(media_test::AudioThenVideoMkv(), 1);
  ASSERT_TRUE(detector);
  EXPECT_EQ(detector->put_CurrentStream(-1), E_INVALIDARG);
  // The file has streams 0 and 1, which makes 2 the first index past the end.
  EXPECT_EQ(detector->put_CurrentStream(2), E_INVALIDARG);
  LONG current = -1;
  EXPECT_EQ(detector->get_CurrentStream(&current), S_OK);
  EXPECT_EQ(current, 1);
}

// One detector call wrapped to return only its status, so calls with different outputs can share a
// single test.
struct NoFileCall {
  const char* name;
  std::function<HRESULT(IMediaDet&)> call;
};

void PrintTo(const NoFileCall& call, std::ostream* out) {
  *out << call.name;
}

class NoFileTest : public testing::TestWithParam<NoFileCall> {};

// The detector is new and has opened nothing, so each call must fail on the state before it looks
// at a stream.
TEST_P(NoFileTest, EveryCallThatNeedsAFileSaysTheStateIsWrong) {
  OwnedInterface<IMediaDet> detector = NewDetector();
  ASSERT_TRUE(detector);
  EXPECT_EQ(GetParam().call(*detector.Get()), VFW_E_WRONG_STATE);
}

// The arguments are ones that would do with a file open, such as stream 0 and time 0, so the
// wrong-state status cannot be mistaken for a complaint about them.
INSTANTIATE_TEST_SUITE_P(
    Calls, NoFileTest,
    testing::Values(
        NoFileCall{"get_OutputStreams",
                   [](IMediaDet& d) {
                     // Left without a value on purpose: the output is never read, here or in the
                     // similar calls below, as only the status counts.
                     LONG count;
                     return d.get_OutputStreams(&count);
                   }},
        NoFileCall{"get_CurrentStream",
                   [](IMediaDet& d) {
                     LONG index;
                     return d.get_CurrentStream(&index);
                   }},
        NoFileCall{"put_CurrentStream", [](IMediaDet& d) { return d.put_CurrentStream(0); }},
        NoFileCall{"get_StreamType",
                   [](IMediaDet& d) {
                     GUID type;
                     return d.get_StreamType(&type);
                   }},
        NoFileCall{"get_StreamMediaType",
                   [](IMediaDet& d) {
                     AM_MEDIA_TYPE type{};
                     return d.get_StreamMediaType(&type);
                   }},
        NoFileCall{"get_StreamLength",
                   [](IMediaDet& d) {
                     double length;
                     return d.get_StreamLength(&length);
                   }},
        NoFileCall{"get_FrameRate",
                   [](IMediaDet& d) {
                     double rate;
                     return d.get_FrameRate(&rate);
                   }},
        NoFileCall{"EnterBitmapGrabMode", [](IMediaDet& d) { return d.EnterBitmapGrabMode(0); }},
        NoFileCall{"GetSampleGrabber",
                   [](IMediaDet& d) {
                     // The same status as with a file open but grab mode not entered, so it does
                     // not tell a caller which of the two steps is missing.
                     ISampleGrabber* grabber = nullptr;
                     return d.GetSampleGrabber(&grabber);
                   }}),
    [](const testing::TestParamInfo<NoFileCall>& info) { return std::string(info.param.name); });

}  // namespace
