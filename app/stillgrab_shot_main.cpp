// stillgrab-shot [OPTION]... VIDEO OUT TIME: the capture of stillgrab for
// someone at a terminal, or a program that wants an answer. An ordinary
// command line (program name first); TIME is seconds (with a fraction or a
// unit if need be), [[HH:]MM:]SS[.fraction] or a percentage of the length.
// The picture is a JPEG or a PNG as OUT's name says (or --format), and OUT
// "-" sends it to stdout, which then holds the picture alone. Prints the
// picture's path (or, with --json, one JSON object, on stderr when the
// picture takes stdout) and exits 0 when a picture was made; otherwise one
// line on stderr saying why (and the JSON object), and exit 1. Exit 2 for a
// command line it cannot use, with one line on stderr and nothing on
// stdout.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/capture_session.h"
#include "app/file_stamp.h"
#include "app/narrow_path.h"
#include "app/output_location.h"
#include "app/parse_shot_time.h"
#include "app/picture_format_choice.h"
#include "app/shot_answer.h"
#include "app/shot_capture.h"
#include "app/shot_command_line.h"
#include "app/shot_json.h"
#include "platform/entry.h"

namespace {

constexpr int kExitPicture = 0;
constexpr int kExitNoPicture = 1;
constexpr int kExitUsage = 2;
constexpr char kProgram[] = "stillgrab-shot";

constexpr char kUsage[] =
    "usage: stillgrab-shot [--json] [--keyframe] [--size WxH | --width W] [-q N] [--format F] "
    "VIDEO OUT TIME   (--help for more)\n";

constexpr char kHelp[] =
    "usage: stillgrab-shot [--json] [--keyframe] [--size WxH | --width W] [-q N] [--format F] "
    "VIDEO OUT TIME\n"
    "\n"
    "Takes the picture on screen at TIME in VIDEO and writes it to OUT, as stillgrab\n"
    "does, and says how it went. OUT ending in .jpg or .jpeg gets a JPEG, .png a\n"
    "PNG; OUT - sends the picture to stdout (a JPEG unless --format png).\n"
    "\n"
    "TIME is seconds (90, 1.5, 90s, 1500ms), [[HH:]MM:]SS with a fraction if need be\n"
    "(1:30, 01:02.5, 00:01:02.500), or a percentage of the video's length (10%,\n"
    "12.5%).\n"
    "\n"
    "options:\n"
    "  --json       print one JSON object on stdout instead of the picture's path\n"
    "               (on stderr when OUT is -): video, output, time_asked, time,\n"
    "               frame, width, height, length, status, ms (see man stillgrab-shot)\n"
    "  --keyframe   take the keyframe at or before TIME, as a decoder shows it from\n"
    "               there, rather than the exact frame: a poster, fast; time and\n"
    "               frame then say which frame it was\n"
    "  --size WxH   fit the picture inside W x H pixels, its display aspect kept;\n"
    "               a picture that fits already keeps its size\n"
    "  --width W    fit the picture to W pixels wide, its display aspect kept\n"
    "  -q, --quality N\n"
    "               the JPEG's quality, from 1 (smallest) to 100 (best); 75 if not\n"
    "               given. Not for a PNG, which keeps every pixel as it is\n"
    "  --format F   jpeg or png: the format of a picture whose name does not say\n"
    "               (such as OUT -)\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "  --           end of options: every later argument is VIDEO, OUT or TIME\n"
    "\n"
    "exit status: 0 the picture was made; 1 no picture, one line on stderr says\n"
    "why; 2 the command line cannot be used.\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
  } else {
    std::fputs(kUsage, stderr);
  }
  return kExitUsage;
}

int Print(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? kExitPicture : kExitNoPicture;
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

// Writes the whole picture to stdout in one pass; false when stdout did not
// take all of it.
bool WritePictureToStdout(const std::string& picture) {
  const std::size_t written = std::fwrite(picture.data(), 1, picture.size(), stdout);
  return std::fflush(stdout) == 0 && written == picture.size();
}

}  // namespace

int wmain(int argc, WCHAR* argv[]) {
  const auto started = std::chrono::steady_clock::now();
  const ParsedShotCommandLine parsed = ParseShotCommandLine(argc, argv);
  if (!parsed.line) {
    return Usage(parsed.problem);
  }
  const ShotCommandLine& line = *parsed.line;
  if (line.action == ShotCommandLine::Action::kHelp) {
    return Print(kHelp);
  }
  if (line.action == ShotCommandLine::Action::kVersion) {
    return Print("stillgrab-shot " STILLGRAB_VERSION "\n");
  }
  const std::optional<std::string> video = NarrowPath(line.video);
  const std::optional<std::string> output = NarrowPath(line.output);
  const std::optional<std::string> time_text = NarrowPath(line.time);
  if (!video || !output || !time_text) {
    return Usage({});
  }
  const ParsedShotTime time = ParseShotTime(line.time);
  if (!time.time) {
    return Usage("TIME '" + ForMessage(*time_text) + "': " + time.problem);
  }
  const ChosenFormat format = ChoosePictureFormat(*output, line.format);
  if (!format.format) {
    return Usage("OUT '" + ForMessage(*output) + "': " + format.problem);
  }
  if (line.quality && *format.format != PictureFormat::kJpeg) {
    return Usage("--quality is for a JPEG; a PNG keeps every pixel as it is");
  }
  // The picture takes stdout alone: the answer goes to stderr.
  const bool to_stdout = *output == kStandardOutputName;
  std::FILE* const answer_stream = to_stdout ? stderr : stdout;

  ShotRecord record;
  record.video = *video;
  record.output = *output;
  record.time_asked = *time_text;
  std::string reason;
  const OutputProblem problem =
      to_stdout ? OutputProblem::kNone : CheckOutputLocation(*output, *video);
  if (problem != OutputProblem::kNone) {
    record.outcome = ShotOutcome::kCannotWrite;
    reason = DescribeOutputProblem(problem);
  } else {
    const FileStamp before = to_stdout ? FileStamp{} : StampFile(*output);
    ShotRequest request{line.video,
                        to_stdout ? nullptr : line.output,
                        *time.time,
                        line.box,
                        PictureEncoding{*format.format, line.quality},
                        line.keyframe};
    {
      const CaptureSession session;
      record.facts = CaptureShot(request);
    }
    // A picture for stdout is encoded whole before any of it is written, so
    // a failed capture or encoding writes nothing there.
    const bool written =
        to_stdout ? record.facts.save_status == Ok && WritePictureToStdout(record.facts.picture)
                  : WasWritten(before, StampFile(*output));
    record.outcome = ExplainShot(record.facts, written);
    reason = ShotReason(record.outcome, record.facts);
  }
  const bool made = record.outcome == ShotOutcome::kPictureMade;
  // The subject of a failure's line: the place for the output's problems,
  // otherwise the video.
  const std::string& subject = problem != OutputProblem::kNone ? *output : *video;
  if (!made) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, ForMessage(subject).c_str(), reason.c_str());
  }

  std::string answer;
  if (line.json) {
    record.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
    answer = ShotJsonLine(record);
  } else if (made && !to_stdout) {
    answer = *output + "\n";
  }
  std::fwrite(answer.data(), 1, answer.size(), answer_stream);
  if (std::fflush(answer_stream) != 0) {
    return kExitNoPicture;
  }
  return made ? kExitPicture : kExitNoPicture;
}
