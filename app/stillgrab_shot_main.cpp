// stillgrab-shot VIDEO OUT TIME: the capture of stillgrab for someone at a
// terminal. An ordinary command line (program name first); TIME is whole
// seconds or [[HH:]MM:]SS. Prints the picture's path and exits 0 when a
// picture was made; otherwise one line on stderr saying why, and exit 1.
// Exit 2 for a command line it cannot use.
#include <cstdio>
#include <optional>
#include <string>

#include "app/capture_session.h"
#include "app/explain_status.h"
#include "app/file_stamp.h"
#include "app/narrow_path.h"
#include "app/output_location.h"
#include "app/parse_clock_time.h"
#include "capture/capture_frame_to_jpeg.h"
#include "platform/entry.h"

namespace {

constexpr int kTokenCount = 4;
constexpr int kExitPicture = 0;
constexpr int kExitNoPicture = 1;
constexpr int kExitUsage = 2;
constexpr char kProgram[] = "stillgrab-shot";

int Usage() {
  std::fputs("usage: stillgrab-shot VIDEO OUT TIME   (TIME: seconds, or [[HH:]MM:]SS)\n", stderr);
  return kExitUsage;
}

// A path as it may appear inside the one line of a message: control
// characters would break the line, so they are shown as '?'.
std::string ForMessage(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return shown;
}

int NoPicture(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, ForMessage(subject).c_str(), reason.c_str());
  return kExitNoPicture;
}

}  // namespace

int wmain(int argc, WCHAR* argv[]) {
  if (argc != kTokenCount) {
    return Usage();
  }
  const std::optional<LONG> seconds = ParseClockTime(argv[3]);
  const std::optional<std::string> video = NarrowPath(argv[1]);
  const std::optional<std::string> output = NarrowPath(argv[2]);
  if (!seconds || !video || !output) {
    return Usage();
  }

  const OutputProblem problem = CheckOutputLocation(*output, *video);
  if (problem != OutputProblem::kNone) {
    return NoPicture(*output, DescribeOutputProblem(problem));
  }

  const FileStamp before = StampFile(*output);
  HRESULT status = S_OK;
  HRESULT run_status = S_OK;
  {
    const CaptureSession session;
    status = CaptureFrameToJpegWithRunStatus(argv[1], argv[2], static_cast<double>(*seconds),
                                             &run_status);
  }
  const ShotOutcome outcome =
      ExplainCapture(status, run_status, WasWritten(before, StampFile(*output)));

  if (outcome == ShotOutcome::kPictureMade) {
    std::fwrite(output->data(), 1, output->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? kExitPicture : kExitNoPicture;
  }
  std::string reason = DescribeOutcome(outcome);
  if (outcome == ShotOutcome::kOtherFailure) {
    char code[sizeof " (status 0x00000000)"];
    const HRESULT shown = ReasonStatus(status, run_status);
    std::snprintf(code, sizeof code, " (status 0x%08X)", static_cast<unsigned>(shown));
    reason += code;
  }
  return NoPicture(*video, reason);
}
