// Stream selection by CaptureFrameToJpeg on real files through the real
// detector, observed by a recorder standing between the two: which streams
// are examined and selected, and which one bitmap-grab mode is entered on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_frame_to_jpeg.h"
#include "com/com_object.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "platform/com.h"
#include "support/run_as_caller.h"
#include "text/utf16.h"

namespace {

namespace fs = std::filesystem;
using platform::ComObject;
using Calls = std::vector<std::string>;

// Passes every call to a real detector and notes the ones stream selection
// is made of.
class RecordingDetector final : public ComObject<IMediaDet> {
 public:
  // Takes over the caller's reference to the inner detector, while the call list stays shared with
  // the factory and the fixture, so entries can still be read after this object has gone.
  RecordingDetector(OwnedInterface<IMediaDet> inner, std::shared_ptr<Calls> calls)
      : inner_(std::move(inner)), calls_(std::move(calls)) {}

  // Methods that stream selection is not judged by are forwarded without an entry, so a change in
  // their use does not upset the expected lists.
  HRESULT get_Filter(IUnknown** f) override { return inner_->get_Filter(f); }
  HRESULT put_Filter(IUnknown* f) override { return inner_->put_Filter(f); }
  HRESULT get_OutputStreams(LONG* count) override {
    // Noted before the call is forwarded, here as in the other recording methods, so a call that
    // fails is listed too: the "not_media" case ends in an error and still expects "put_Filename".
    calls_->push_back("get_OutputStreams");
    return inner_->get_OutputStreams(count);
  }
  HRESULT get_CurrentStream(LONG* index) override { return inner_->get_CurrentStream(index); }
  HRESULT put_CurrentStream(LONG index) override {
    // The index is part of the entry, so selecting the wrong stream fails the comparison just as a
    // missing call does.
    calls_->push_back("put_CurrentStream " + std::to_string(index));
    return inner_->put_CurrentStream(index);
  }
  HRESULT get_StreamType(GUID* type) override { return inner_->get_StreamType(type); }
  HRESULT get_StreamTypeB(BSTR* type) override { return inner_->get_StreamTypeB(type); }
  HRESULT get_StreamLength(double* length) override { return inner_->get_StreamLength(length); }
  HRESULT get_Filename(BSTR* name) override { return inner_->get_Filename(name); }
  HRESULT put_Filename(BSTR name) override {
    calls_->push_back("put_Filename");
    return inner_->put_Filename(name);
  }
  HRESULT GetBitmapBits(double s, LONG* size, char* buffer, LONG w, LONG h) override {
    return inner_->GetBitmapBits(s, size, buffer, w, h);
  }
  HRESULT WriteBitmapBits(double s, LONG w, LONG h, BSTR file) override {
    return inner_->WriteBitmapBits(s, w, h, file);
  }
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override {
    calls_->push_back("get_StreamMediaType");
    return inner_->get_StreamMediaType(type);
  }
  HRESULT GetSampleGrabber(ISampleGrabber** grabber) override {
    return inner_->GetSampleGrabber(grabber);
  }
  HRESULT get_FrameRate(double* rate) override { return inner_->get_FrameRate(rate); }
  HRESULT EnterBitmapGrabMode(double seconds) override {
    // Asks the inner detector which stream is current before the grab starts, so the entry gives
    // the state the grab was entered in, not merely the last index requested. A query that leaves
    // the value alone shows as "on -1", which no case expects.
    LONG current = -1;
    inner_->get_CurrentStream(&current);
    calls_->push_back("EnterBitmapGrabMode on " + std::to_string(current));
    return inner_->EnterBitmapGrabMode(seconds);
  }

 private:
  OwnedInterface<IMediaDet> inner_;
  std::shared_ptr<Calls> calls_;
};

// Stands in for the class factory of the detector, so that code creating CLSID_MediaDet gets a
// recorder around a real one. All recorders from one factory write to the same list.
class RecordingFactory final : public ComObject<IClassFactory> {
 public:
  explicit RecordingFactory(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}

  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    // Holds the new object through the QueryInterface below, which gives the caller a reference of
    // its own; this one is dropped on return.
    OwnedInterface<IUnknown> recorder;
    *recorder.Receive() = new RecordingDetector(media_test::NewDetector(), calls_);
    return recorder->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<Calls> calls_;
};

struct Selection {
  const char* name;
  // A function, not a path, so that a file is made when its test runs and not while the cases are
  // being registered.
  std::function<fs::path()> file;
  // The exact calls in order, up to and including the entry into bitmap-grab mode if there is one.
  Calls calls;
  std::optional<HRESULT> status;  // when the outcome does not depend on the grab
};

void PrintTo(const Selection& selection, std::ostream* out) {
  *out << selection.name;
}

class CaptureSelectionTest : public testing::TestWithParam<Selection> {
 protected:
  // COM must be initialized before the class object is registered. The registration keeps its own
  // reference to the factory, so the local one may go at the end of this function.
  void SetUp() override {
    CoInitialize(nullptr);
    OwnedInterface<IUnknown> factory;
    *factory.Receive() = new RecordingFactory(calls_);
    ASSERT_EQ(CoRegisterClassObject(CLSID_MediaDet, factory.Get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  // Undoes SetUp in reverse: the registration is withdrawn while COM is still initialized, and the
  // next test can register a factory with a fresh list.
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    CoUninitialize();
  }

  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  DWORD cookie_ = 0;
};

// The selection's calls, up to the grab; what the grab does next is not
// stream selection.
Calls UpToTheGrab(const Calls& calls) {
  Calls selection;
  for (const std::string& call : calls) {
    // Added before the test for the grab, so the grab's own entry is kept: "put_Filename",
    // "EnterBitmapGrabMode on 1", "get_StreamMediaType" becomes the first two.
    selection.push_back(call);
    if (call.starts_with("EnterBitmapGrabMode")) {
      break;
    }
  }
  // Without a grab the whole list comes back, so cases such as "audio_only" also prove that
  // nothing was called after the last stream was examined.
  return selection;
}

TEST_P(CaptureSelectionTest, UsesTheFirstVideoStream) {
  const fs::path file = GetParam().file();
  ASSERT_FALSE(file.empty());
  test_support::ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";

  const HRESULT hr = CaptureFrameToJpeg(platform::WidenBytes(file.native()).c_str(),
                                        platform::WidenBytes(picture.native()).c_str(), 0);

  EXPECT_EQ(UpToTheGrab(*calls_), GetParam().calls);
  // Cases with a status never reach the grab, so they must leave no picture either, even where the
  // result is S_OK, as for a file with sound only.
  if (GetParam().status) {
    EXPECT_EQ(hr, *GetParam().status);
    EXPECT_FALSE(fs::exists(picture));
  }
}

// In "audio_then_video" stream 0 is selected and its type read, then stream 1; the second
// "put_CurrentStream 1" is the final choice, made before the grab. "two_videos" stops examining at
// stream 0, which is then selected again. In "song_with_cover" both streams are examined and
// neither is chosen, so no grab follows.
INSTANTIATE_TEST_SUITE_P(
    Files, CaptureSelectionTest,
    testing::Values(
        Selection{"audio_then_video",
                  media_test::AudioThenVideoMkv,
                  {"put_Filename", "get_OutputStreams", "put_CurrentStream 0",
                   "get_StreamMediaType", "put_CurrentStream 1", "get_StreamMediaType",
                   "put_CurrentStream 1", "EnterBitmapGrabMode on 1"},
                  std::nullopt},
        Selection{"two_videos",
                  media_test::TwoVideosMkv,
                  {"put_Filename", "get_OutputStreams", "put_CurrentStream 0",
                   "get_StreamMediaType", "put_CurrentStream 0", "EnterBitmapGrabMode on 0"},
                  std::nullopt},
        Selection{"cover_first",
                  media_test::CoverFirstMp4,
                  {"put_Filename", "get_OutputStreams", "put_CurrentStream 0",
                   "get_StreamMediaType", "put_CurrentStream 1", "get_StreamMediaType",
                   "put_CurrentStream 1", "EnterBitmapGrabMode on 1"},
                  std::nullopt},
        Selection{
            "audio_only",
            media_test::ToneWav,
            {"put_Filename", "get_OutputStreams", "put_CurrentStream 0", "get_StreamMediaType"},
            S_OK},
        Selection{"song_with_cover",
                  media_test::SongWithCoverMp3,
                  {"put_Filename", "get_OutputStreams", "put_CurrentStream 0",
                   "get_StreamMediaType", "put_CurrentStream 1", "get_StreamMediaType"},
                  S_OK},
        Selection{
            "not_media", media_test::TruncatedMp4, {"put_Filename"}, VFW_E_INVALID_FILE_FORMAT},
        Selection{"missing",
                  [] { return fs::path("/nonexistent/stillgrab/video.mp4"); },
                  {"put_Filename"},
                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}),
    [](const testing::TestParamInfo<Selection>& info) { return std::string(info.param.name); });

}  // namespace
