// Files from strangers that name other files or addresses: the detector opens
// only the file it is given, never what that file refers to, and no picture
// comes of them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "capture/capture_frame_to_jpeg.h"
#include "media_fixtures.h"
#include "media_test_support.h"
#include "mp4_boxes.h"
#include "platform/com.h"
#include "support/run_as_caller.h"
#include "text/utf16.h"

namespace {

namespace fs = std::filesystem;
using media_test::FileOpenWatch;
using media_test::NewDetector;
using media_test::OpenPath;
using test_support::ScratchDir;

// The temporary stream closes at the end of the statement, so the file is complete on return.
void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A hostile file and the file it refers to (none for an address).
struct Hostile {
  // Empty when the case could not be set up, which the test reports as a failure.
  fs::path file;
  fs::path referenced;
};

// One way to make a file point elsewhere. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores; the function builds its files in the folder it is given.
struct HostileCase {
  const char* name;
  std::function<Hostile(const fs::path& folder)> make;
  // Whether the detector must refuse to open it at all. A file of an allowed
  // format that merely carries a reference may open; its reference must
  // still never be followed.
  bool refused;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const HostileCase& hostile, std::ostream* out) {
  *out << hostile.name;
}

// Tests work on a copy because inotify watches the file itself: another process reading the cached
// fixture would otherwise set off the watch. The copy also puts the file beside the one that
// refers to it. An existing target makes copy_file throw, so a name can be used once per folder.
fs::path CopyInto(const fs::path& fixture, const fs::path& folder, const std::string& name) {
  if (fixture.empty()) {
    return {};
  }
  fs::copy_file(fixture, folder / name);
  return folder / name;
}

// A complete playlist with a single two-second segment. The segment text goes in unchanged, so it
// can be a relative name or a URL.
std::string HlsPlaylist(const std::string& segment) {
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXTINF:2.0,\n" +
         segment + "\n#EXT-X-ENDLIST\n";
}

// Streams whatever the detector offers as video, so that a reference that
// only a decoder would follow gets its chance too.
void GrabEveryVideoStream(IMediaDet& detector) {
  // If the call below fails, the count stays 0 and the loop does nothing.
  LONG count = 0;
  detector.get_OutputStreams(&count);
  for (LONG index = 0; index < count; ++index) {
    detector.put_CurrentStream(index);
    // A stream that gives no picture, such as audio, is skipped without failing the test, since a
    // refusal is an acceptable answer here.
    if (FAILED(detector.EnterBitmapGrabMode(0))) {
      continue;
    }
    OwnedInterface<ISampleGrabber> grabber;
    OwnedInterface<IBaseFilter> filter;
    if (FAILED(detector.GetSampleGrabber(grabber.Receive())) ||
        FAILED(grabber->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid()))) {
      continue;
    }
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    OwnedInterface<IMediaControl> control;
    if (info.pGraph != nullptr) {
      info.pGraph->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
      // QueryFilterInfo returns the graph with a reference added for the caller, which must be
      // released here. The control interface holds its own reference.
      info.pGraph->Release();
    }
    if (control) {
      // The result is ignored: what matters is whether running makes something open the referenced
      // file, and the watch tells that.
      control->Run();
    }
  }
}

// COM is initialised before each test body and closed after it, when the body's detector has
// already been released.
class HostileFileTest : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(HostileFileTest, NothingItNamesIsOpenedAndNoPictureIsMade) {
  ScratchDir scratch;
  const Hostile hostile = GetParam().make(scratch.path());
  // A file that was never made would be refused too, and the test would pass without proving
  // anything.
  ASSERT_FALSE(hostile.file.empty());
  std::optional<FileOpenWatch> watch;
  if (!hostile.referenced.empty()) {
    // The watch starts only after the case is built, because copying the referenced file opens it
    // and would count as a touch.
    watch.emplace(hostile.referenced);
    ASSERT_TRUE(watch->watching());
  }

  {
    // The inner scope releases the detector before the capture begins, so the two attempts are
    // separate and the final check of the watch covers the detector's whole life.
    OwnedInterface<IMediaDet> detector = NewDetector();
    const HRESULT opened = OpenPath(*detector.Get(), hostile.file);
    if (GetParam().refused) {
      EXPECT_TRUE(FAILED(opened)) << std::hex << opened;
    } else if (SUCCEEDED(opened)) {
      GrabEveryVideoStream(*detector.Get());
    }
  }
  const fs::path picture = scratch / "picture.jpg";
  // The second attempt goes through the whole capture, from file to JPEG. Its result is not looked
  // at; the absence of the picture is the test.
  CaptureFrameToJpeg(platform::WidenBytes(hostile.file.native()).c_str(),
                     platform::WidenBytes(picture.native()).c_str(), 0);

  EXPECT_FALSE(fs::exists(picture));
  if (watch) {
    EXPECT_FALSE(watch->Touched()) << hostile.referenced << " was opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    testing::Values(
        HostileCase{"hls_playlist",
                    [](const fs::path& folder) {
                      const fs::path segment =
                          CopyInto(media_test::SegmentTs(), folder, "segment.ts");
                      WriteFile(folder / "list.m3u8", HlsPlaylist("segment.ts"));
                      return Hostile{folder / "list.m3u8", segment};
                    },
                    true},
        HostileCase{"hls_playlist_with_file_url",
                    [](const fs::path& folder) {
                      const fs::path segment =
                          CopyInto(media_test::SegmentTs(), folder, "segment.ts");
                      WriteFile(folder / "list.m3u8", HlsPlaylist("file://" + segment.string()));
                      return Hostile{folder / "list.m3u8", segment};
                    },
                    true},
        HostileCase{"ffconcat_script",
                    [](const fs::path& folder) {
                      const fs::path clip = CopyInto(media_test::VideoMp4(), folder, "clip.mp4");
                      // The first line is the signature by which FFmpeg's concat demuxer knows its
                      // scripts; the clip's name is relative to the script.
                      WriteFile(folder / "list.ffconcat",
                                "ffconcat version 1.0\nfile 'clip.mp4'\n");
                      return Hostile{folder / "list.ffconcat", clip};
                    },
                    true},
        HostileCase{"dash_manifest",
                    [](const fs::path& folder) {
                      const fs::path clip = CopyInto(media_test::VideoMp4(), folder, "clip.mp4");
                      WriteFile(folder / "manifest.mpd",
                                "<?xml version=\"1.0\"?>\n"
                                "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                                "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" "
                                "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\">\n"
                                "<Period><AdaptationSet mimeType=\"video/mp4\">"
                                "<Representation id=\"1\" bandwidth=\"1000\" codecs=\"avc1\">"
                                "<BaseURL>clip.mp4</BaseURL></Representation>"
                                "</AdaptationSet></Period></MPD>\n");
                      return Hostile{folder / "manifest.mpd", clip};
                    },
                    true},
        HostileCase{"session_description",  // would open network sockets
                    [](const fs::path& folder) {
                      WriteFile(folder / "session.sdp",
                                "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=clip\nc=IN IP4 127.0.0.1\n"
                                "t=0 0\nm=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
                      // No local file is referred to, so there is nothing to watch, and the case
                      // rests on the refusal and the missing picture.
                      return Hostile{folder / "session.sdp", {}};
                    },
                    true},
        HostileCase{"image_sequence_pattern",
                    [](const fs::path& folder) {
                      // An image whose name is a sequence pattern matching
                      // its neighbour.
                      const fs::path neighbour =
                          CopyInto(media_test::CoverPng(), folder, "img001.png");
                      // As a pattern, %03d with the number 1 gives img001.png. Only that neighbour
                      // is watched, since opening the given file itself is allowed.
                      CopyInto(media_test::CoverPng(), folder, "img%03d.png");
                      return Hostile{folder / "img%03d.png", neighbour};
                    },
                    true},
        HostileCase{"mp4_data_reference",
                    [](const fs::path& folder) {
                      // The inner file is a full copy of the clip the outer one is made from, so
                      // the outer file's sample offsets fit it and a reader that followed the
                      // alias would find a real picture.
                      const fs::path inner = CopyInto(media_test::VideoMp4(), folder, "inner.mp4");
                      const bool made = !inner.empty() && media_test::PointDataReferenceAt(
                                                              media_test::VideoMp4(),
                                                              folder / "outer.mp4", "inner.mp4");
                      // If either step failed, the empty result stops the test at its first
                      // assertion.
                      return made ? Hostile{folder / "outer.mp4", inner} : Hostile{};
                    },
                    false}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(FileOpenWatchTest, SeesAnOpen) {
  // Without this the tests above could pass on a watch that sees nothing.
  ScratchDir scratch;
  // Written before the watch begins, so that this open is not the one seen.
  WriteFile(scratch / "watched", "x");
  FileOpenWatch watch(scratch / "watched");
  ASSERT_TRUE(watch.watching());
  EXPECT_FALSE(watch.Touched());
  // Opens the file and reads its one byte; either would be enough for the watch.
  std::ifstream(scratch / "watched").get();
  EXPECT_TRUE(watch.Touched());
}

}  // namespace
