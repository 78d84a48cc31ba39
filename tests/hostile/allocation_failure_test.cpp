// Memory running out at any point: each stage of a capture, and the whole
// tool from its entry, runs again and again with allocation number N
// failing, for N across the stage (every N when affordable, else all early
// ones and an even spread). Each run must end normally with nothing thrown,
// free everything it allocated, and leave either the complete, right picture
// or none at all.
//
// Each run is made in a child process forked from the test, as the tool
// makes one capture per process: every run starts from the same state, and
// a crash names its N instead of ending the sweep.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "app/capture_session.h"
#include "broker/local_file.h"
#include "capture/capture_frame_to_jpeg.h"
#include "capture/media_type.h"
#include "failing_allocator.h"
#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "frame/bitmap_into_vector.h"
#include "imaging/find_encoder.h"
#include "media_test_support.h"
#include "platform/com.h"
#include "platform/gdiplus.h"
#include "reader/demuxed_file.h"
#include "reader/file_source.h"
#include "reader/stream_summary.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "text/utf16.h"

// The tool's own process entry, compiled into this test under another name
// (see CMakeLists.txt).
int RunStillgrab(int argc, char* argv[]);

namespace hostile_test {
namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 1;
constexpr int kRate = 25;
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kFrameAtTheTime = kSeconds * kRate;
// Runs one stage's sweep may make; a stage with more allocations is sampled.
constexpr std::uint64_t kMaxRuns = 3000;
// Tried one by one even when the rest is sampled: the first allocations
// (opening, probing) are the densest in distinct failure paths.
constexpr std::uint64_t kAllEarlyAllocations = 1000;
// Exit codes of a child: its stage let an exception escape (the tool would
// end by std::terminate), or it could not prepare the stage.
constexpr int kChildEscapedException = 3;
constexpr int kChildCannotPrepare = 4;
// Far more than a run takes.
constexpr unsigned kChildHangSeconds = 30;
constexpr int kMaxFaultsShown = 20;
// FFmpeg's calls that run a decoder.
constexpr const char* kDecoderCalls[] = {"avcodec_send_packet", "avcodec_receive_frame"};

// 50 frames of H.264 with B-frames in MP4, a keyframe every 40: the picture
// at one second is decoded from the keyframe at 0.
fs::path SweepVideo() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "allocation-sweep";
  recipe.extension = "mp4";
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.frames = 50;
  recipe.rate = std::to_string(kRate);
  recipe.output_options = {"-c:v", "libx264", "-preset",       "veryfast", "-bf",      "3",
                           "-g",   "40",      "-sc_threshold", "0",        "-pix_fmt", "yuv420p"};
  return test_fixtures::MakeNumberedVideo(recipe);
}

// What a stage left: a picture, and the number it shows.
enum class Picture { kNone, kRight, kWrong, kUnreadable, kOtherFiles, kEarlierLost };

const char* Describe(Picture picture) {
  switch (picture) {
    case Picture::kNone:
      return "no picture";
    case Picture::kRight:
      return "the right picture";
    case Picture::kWrong:
      return "the picture of another frame";
    case Picture::kUnreadable:
      return "a picture without a readable number";
    case Picture::kOtherFiles:
      return "files beside the picture";
    case Picture::kEarlierLost:
      return "the earlier picture removed";
  }
  return "?";
}

Picture Judge(const std::optional<int>& shown) {
  if (!shown) {
    return Picture::kUnreadable;
  }
  return *shown == kFrameAtTheTime ? Picture::kRight : Picture::kWrong;
}

// The picture file, if any, that a stage wrote.
Picture JudgeFile(const fs::path& file) {
  if (!fs::exists(file)) {
    return Picture::kNone;
  }
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(file);
  if (!image) {
    return Picture::kUnreadable;
  }
  return Judge(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)));
}

// What one run in a child reports back.
struct Report {
  std::uint64_t allocations = 0;  // counted while armed, the failed one included
  std::int64_t leaked_bytes = 0;  // held after the stage and its preparation are undone
  Picture picture = Picture::kNone;
  // The allocation failed inside FFmpeg's decoders, which (in 5.1) may carry
  // on without what they could not allocate, as they do with damaged data,
  // and give no sign of it: the picture can then show what they made of it.
  bool inside_the_decoder = false;
};

// A stage, run in a child: it prepares what it needs, calls `arm` right
// before the work under test and `disarm` right after, then undoes
// everything, and says what picture it made.
struct Stage {
  const char* name;
  std::function<Picture(const fs::path& folder, const std::function<void()>& arm,
                        const std::function<void()>& disarm)>
      run;
};

void PrintTo(const Stage& stage, std::ostream* out) {
  *out << stage.name;
}

// ---------------------------------------------------------------------------
// The stages.

std::u16string Wide(const fs::path& path) {
  return platform::WidenBytes(path.native());
}

// The detector on the sweep video's first stream, or null.
OwnedInterface<IMediaDet> OpenSweepVideo() {
  OwnedInterface<IMediaDet> detector = media_test::NewDetector();
  if (!detector || FAILED(media_test::OpenPath(*detector.Get(), SweepVideo())) ||
      FAILED(detector->put_CurrentStream(0))) {
    return {};
  }
  return detector;
}

// Opening the file and choosing the stream, as the capture does.
Picture OpenTheVideo(const fs::path&, const std::function<void()>& arm,
                     const std::function<void()>& disarm) {
  CoInitialize(nullptr);
  const std::u16string video = Wide(SweepVideo());
  {
    OwnedInterface<IMediaDet> detector = media_test::NewDetector();
    if (!detector) {
      _exit(kChildCannotPrepare);
    }
    arm();
    BSTR name = SysAllocString(video.c_str());
    const HRESULT opened = detector->put_Filename(name);
    SysFreeString(name);
    if (SUCCEEDED(opened)) {
      LONG streams = 0;
      detector->get_OutputStreams(&streams);
      for (LONG i = 0; i < streams; ++i) {
        AM_MEDIA_TYPE type{};
        if (SUCCEEDED(detector->put_CurrentStream(i)) &&
            SUCCEEDED(detector->get_StreamMediaType(&type))) {
          ReleaseMediaTypeFields(type);
        }
      }
    }
    disarm();
  }
  CoUninitialize();
  return Picture::kNone;
}

// Bitmap-grab mode on the open file: the graph and its grabber are built.
Picture EnterGrabMode(const fs::path&, const std::function<void()>& arm,
                      const std::function<void()>& disarm) {
  CoInitialize(nullptr);
  {
    OwnedInterface<IMediaDet> detector = OpenSweepVideo();
    if (!detector) {
      _exit(kChildCannotPrepare);
    }
    arm();
    if (SUCCEEDED(detector->EnterBitmapGrabMode(kSeconds))) {
      OwnedInterface<ISampleGrabber> grabber;
      detector->GetSampleGrabber(grabber.Receive());
    }
    disarm();
  }
  CoUninitialize();
  return Picture::kNone;
}

// The graph's run: the frame is found, decoded, converted and buffered.
Picture GrabTheFrame(const fs::path&, const std::function<void()>& arm,
                     const std::function<void()>& disarm) {
  CoInitialize(nullptr);
  Picture picture = Picture::kNone;
  {
    OwnedInterface<IMediaDet> detector = OpenSweepVideo();
    OwnedInterface<ISampleGrabber> grabber;
    OwnedInterface<IBaseFilter> filter;
    OwnedInterface<IMediaControl> control;
    FILTER_INFO info{};
    if (!detector || FAILED(detector->EnterBitmapGrabMode(kSeconds)) ||
        FAILED(detector->GetSampleGrabber(grabber.Receive())) ||
        FAILED(grabber->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid())) ||
        FAILED(filter->QueryFilterInfo(&info)) || info.pGraph == nullptr ||
        FAILED(info.pGraph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()))) {
      _exit(kChildCannotPrepare);
    }
    info.pGraph->Release();
    grabber->SetOneShot(TRUE);
    grabber->SetBufferSamples(TRUE);
    std::vector<std::uint8_t> bitmap;
    arm();
    control->Run();
    disarm();
    LONG size = 0;
    if (SUCCEEDED(grabber->GetCurrentBuffer(&size, nullptr)) && size > 0) {
      bitmap.resize(static_cast<std::size_t>(size));
      if (SUCCEEDED(grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bitmap.data())))) {
        picture = Judge(
            test_fixtures::ReadFrameNumber(test_fixtures::ViewOfBitmap(bitmap, kWidth, kHeight)));
      }
    }
  }
  CoUninitialize();
  return picture;
}

// As the reader of a caller that asks for lengths: where the container
// states none, the measurement's allocations fail in turn too.
constexpr bool kMeasureLengths = true;

// What the reader process does with the file, here in this process so that
// its allocations can be made to fail one by one: the format recognised,
// the streams probed and described, the frame found, decoded and converted.
Picture ReadTheFile(const fs::path&, const std::function<void()>& arm,
                    const std::function<void()>& disarm) {
  std::unique_ptr<platform::broker::LocalFile> file;
  if (FAILED(platform::broker::LocalFile::Open(SweepVideo().string(), &file))) {
    _exit(kChildCannotPrepare);
  }
  std::vector<BYTE> bitmap;
  HRESULT status = E_FAIL;
  arm();
  {
    platform::reader::FileSource source(file->descriptor(), file->size());
    std::unique_ptr<platform::reader::DemuxedFile> demuxed;
    if (platform::reader::DemuxedFile::Open(source, &demuxed) == S_OK) {
      const platform::wire::Stream summary = platform::reader::SummarizeStream(
          demuxed->format(), *demuxed->format().streams[0], kMeasureLengths);
      if (summary.picture_status == S_OK) {
        status = platform::reader::ExtractFrameAt(demuxed->format(), 0, kSeconds, summary.geometry,
                                                  &bitmap);
      }
    }
  }
  disarm();
  if (status != S_OK) {
    return Picture::kNone;
  }
  return Judge(
      test_fixtures::ReadFrameNumber(test_fixtures::ViewOfBitmap(bitmap, kWidth, kHeight)));
}

// The numbered frame as the frame engine delivers it: 24-bit, bottom-up.
std::vector<BYTE> NumberedBitmap() {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(kWidth) * kHeight);
  test_fixtures::DrawFrameNumber(kFrameAtTheTime, kWidth, kHeight, grey.data(), kWidth);
  const auto stride = static_cast<std::size_t>(DibStride(kWidth, 24));
  std::vector<BYTE> bitmap(stride * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    BYTE* row = bitmap.data() + stride * static_cast<std::size_t>(kHeight - 1 - y);
    for (int x = 0; x < kWidth; ++x) {
      const BYTE value = grey[static_cast<std::size_t>(y) * kWidth + x];
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
    }
  }
  return bitmap;
}

// Saving the picture over an earlier one.
Picture SaveThePicture(const fs::path& folder, const std::function<void()>& arm,
                       const std::function<void()>& disarm) {
  const GdiplusStartupInput startup{1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &startup, nullptr) != Ok) {
    _exit(kChildCannotPrepare);
  }
  {
    std::vector<BYTE> pixels = NumberedBitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    GpBitmap* bitmap = nullptr;
    CLSID jpeg{};
    const std::u16string target = Wide(folder / "picture.jpg");
    if (GdipCreateBitmapFromGdiDib(&info, pixels.data(), &bitmap) != Ok ||
        FindEncoderByMimeType(u"image/jpeg", &jpeg) < 0) {
      _exit(kChildCannotPrepare);
    }
    arm();
    GdipSaveImageToFile(bitmap, target.c_str(), &jpeg, nullptr);
    disarm();
    GdipDisposeImage(bitmap);
  }
  GdiplusShutdown(token);
  return Picture::kNone;  // the parent judges the file
}

// All of it, as a caller runs the tool: its entry, with token 0 the video.
Picture RunTheTool(const fs::path& folder, const std::function<void()>& arm,
                   const std::function<void()>& disarm) {
  std::string video = SweepVideo().string();
  std::string picture = (folder / "picture.jpg").string();
  // One second, written longer than text the standard library keeps
  // without allocating, as some callers pad numbers: converting it must not
  // need memory of its own.
  std::string seconds = "+000000000000001";
  static_assert(kSeconds == 1);
  char* tokens[] = {video.data(), picture.data(), seconds.data(), nullptr};
  arm();
  RunStillgrab(3, tokens);
  disarm();
  return Picture::kNone;  // the parent judges the file
}

// ---------------------------------------------------------------------------
// The sweep.

// The allocation numbers to fail: all of them when affordable, else all the
// early ones and an even spread over the rest that ends with the last.
std::vector<std::uint64_t> FailurePoints(std::uint64_t clean_count) {
  std::vector<std::uint64_t> points;
  const std::uint64_t one_by_one = clean_count <= kMaxRuns ? clean_count : kAllEarlyAllocations;
  for (std::uint64_t n = 1; n <= one_by_one; ++n) {
    points.push_back(n);
  }
  if (one_by_one < clean_count) {
    const std::uint64_t rest = clean_count - one_by_one;
    const std::uint64_t samples = kMaxRuns - one_by_one;
    for (std::uint64_t i = 1; i <= samples; ++i) {
      points.push_back(one_by_one + rest * i / samples);
    }
  }
  return points;
}

class AllocationFailureSweep : public testing::TestWithParam<Stage> {
 protected:
  void SetUp() override {
    if (!failing_allocator::Available()) {
      GTEST_SKIP() << "the sanitizer build replaces the heap itself, so allocations cannot be "
                      "made to fail here; LeakSanitizer checks the other paths for leaks";
    }
    ASSERT_FALSE(SweepVideo().empty());
    // The decoder runs on one thread here. FFmpeg 5.1's threads across frames
    // abort the process on an assertion, or leak, when an allocation fails
    // while they hand pictures to each other; the tool keeps them for their
    // speed, and the sweep covers the same decoding on the calling thread.
    av_cpu_force_count(1);
    // One whole capture first, so that what the libraries set up once per
    // process is in place before any child is forked, and is not taken for
    // a leak of the child's.
    const std::u16string video = Wide(SweepVideo());
    const std::u16string picture = Wide(folder_ / "picture.jpg");
    {
      const CaptureSession session;
      CaptureFrameToJpeg(video.c_str(), picture.c_str(), kSeconds);
    }
  }

  // Runs the stage once in a child with allocation fail_at failing (0:
  // none); nullopt when the child did not end normally, with a reason.
  std::optional<Report> RunInChild(std::uint64_t fail_at, std::string* failure) const {
    int channel[2];
    if (pipe(channel) != 0) {
      *failure = "no pipe";
      return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
      alarm(kChildHangSeconds);  // a run still going then is hung: SIGALRM ends it
      close(channel[0]);
      Report report;
      const std::int64_t held_before = failing_allocator::LiveBytes();
      try {
        report.picture = GetParam().run(
            folder_.path(), [fail_at] { failing_allocator::Arm(fail_at); },
            [] { failing_allocator::Disarm(); });
      } catch (...) {
        _exit(kChildEscapedException);
      }
      report.allocations = failing_allocator::Count();
      // Everything of ours runs on this thread: another is a decoder's.
      report.inside_the_decoder = failing_allocator::FailedOnAnotherThread();
      for (const char* call : kDecoderCalls) {
        report.inside_the_decoder |= failing_allocator::FailedWithin(call);
      }
      report.leaked_bytes = failing_allocator::LiveBytes() - held_before;
      const bool sent = write(channel[1], &report, sizeof report) == sizeof report;
      _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    Report report;
    const bool received = read(channel[0], &report, sizeof report) == sizeof report;
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildEscapedException) {
      *failure = "an exception escaped";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kChildCannotPrepare) {
      *failure = "the stage could not be prepared";
    } else if (WIFSIGNALED(status)) {
      *failure = "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (!received) {
      *failure = "no report";
    } else {
      return report;
    }
    return std::nullopt;
  }

  // What the folder holds after a run, where an earlier picture was: that
  // picture untouched (kNone) or the new one, and nothing else.
  Picture JudgeFolder() const {
    const std::vector<std::string> entries = folder_.Entries();
    if (entries != std::vector<std::string>{"picture.jpg"}) {
      return entries.empty() ? Picture::kEarlierLost : Picture::kOtherFiles;
    }
    std::ifstream in(folder_ / "picture.jpg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes == kEarlierPicture ? Picture::kNone : JudgeFile(folder_ / "picture.jpg");
  }

  void ResetFolder() const {
    for (const std::string& name : folder_.Entries()) {
      fs::remove_all(folder_ / name);
    }
    std::ofstream(folder_ / "picture.jpg", std::ios::binary) << kEarlierPicture;
  }

  static constexpr char kEarlierPicture[] = "the picture of an earlier run";
  test_support::ScratchDir folder_;
};

// A picture of the wrong frame is let pass (and counted) only where the
// allocation failed inside a decoder, which carries on without what it
// could not allocate as it does with damaged data, and gives no sign of it.
TEST_P(AllocationFailureSweep, EveryFailureEndsCleanlyWithTheRightPictureOrNone) {
  std::string failure;
  ResetFolder();
  const std::optional<Report> clean = RunInChild(0, &failure);
  ASSERT_TRUE(clean.has_value()) << "without failures: " << failure;
  ASSERT_EQ(clean->leaked_bytes, 0)
      << "without failures, " << clean->leaked_bytes << " bytes are not freed";
  const Picture clean_picture = clean->picture != Picture::kNone ? clean->picture : JudgeFolder();
  ASSERT_TRUE(clean_picture == Picture::kNone || clean_picture == Picture::kRight)
      << "without failures: " << Describe(clean_picture);

  int faults = 0;
  int concealed = 0;
  for (const std::uint64_t fail_at : FailurePoints(clean->allocations)) {
    ResetFolder();
    const std::optional<Report> report = RunInChild(fail_at, &failure);
    const Picture picture =
        !report || report->picture == Picture::kNone ? JudgeFolder() : report->picture;
    std::string fault;
    if (!report) {
      fault = failure;
    } else if (report->leaked_bytes != 0) {
      fault = std::to_string(report->leaked_bytes) + " bytes not freed";
    }
    const bool wrong = picture != Picture::kNone && picture != Picture::kRight;
    if (wrong && report && report->inside_the_decoder && picture != Picture::kOtherFiles &&
        picture != Picture::kEarlierLost) {
      ++concealed;
    } else if (wrong) {
      fault += std::string(fault.empty() ? "" : ", ") + Describe(picture) + " left";
    }
    if (!fault.empty()) {
      ADD_FAILURE() << "allocation " << fail_at << " of " << clean->allocations
                    << " failing: " << fault;
      if (++faults >= kMaxFaultsShown) {
        FAIL() << "stopping after " << faults << " faults";
      }
    }
  }
  RecordProperty("allocations", static_cast<int>(clean->allocations));
  RecordProperty("concealed_by_the_decoder", concealed);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, AllocationFailureSweep,
    testing::Values(Stage{"OpenTheVideo", OpenTheVideo}, Stage{"ReadTheFile", ReadTheFile},
                    Stage{"EnterGrabMode", EnterGrabMode}, Stage{"GrabTheFrame", GrabTheFrame},
                    Stage{"SaveThePicture", SaveThePicture}, Stage{"TheWholeTool", RunTheTool}),
    [](const testing::TestParamInfo<Stage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostile_test
