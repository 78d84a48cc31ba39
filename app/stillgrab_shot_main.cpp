// stillgrab-shot [OPTION]... VIDEO OUT TIME: the capture of stillgrab for
// someone at a terminal, or a program that wants an answer. An ordinary
// command line (program name first); TIME is whole seconds, [[HH:]MM:]SS or
// a percentage of the length. Prints the picture's path (or, with --json,
// one JSON object) and exits 0 when a picture was made; otherwise one line on
// stderr saying why (and the JSON object on stdout), and exit 1. Exit 2 for
// a command line it cannot use, with one line on stderr and nothing on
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
    "usage: stillgrab-shot [--json] [--size WxH | --width W] VIDEO OUT TIME"
    "   (--help for more)\n";

constexpr char kHelp[] =
    "usage: stillgrab-shot [--json] [--size WxH | --width W] VIDEO OUT TIME\n"
    "\n"
    "Takes the picture on screen at TIME in VIDEO and writes it to OUT as a JPEG,\n"
    "as stillgrab does, and says how it went.\n"
    "\n"
    "TIME is whole seconds (90), [[HH:]MM:]SS (1:30, 0:01:30), or a percentage of\n"
    "the video's length (10%, 12.5%).\n"
    "\n"
    "options:\n"
    "  --json       print one JSON object on stdout instead of the picture's path:\n"
    "               video, output, time_asked, time, frame, width, height,\n"
    "               length, status, ms (see man stillgrab-shot)\n"
    "  --size WxH   fit the picture inside W x H pixels, its display aspect kept;\n"
    "               a picture that fits already keeps its size\n"
    "  --width W    fit the picture to W pixels wide, its display aspect kept\n"
    "  --help       print this help and exit\n"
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

  ShotRecord record;
  record.video = *video;
  record.output = *output;
  record.time_asked = *time_text;
  std::string reason;
  const OutputProblem problem = CheckOutputLocation(*output, *video);
  if (problem != OutputProblem::kNone) {
    record.outcome = ShotOutcome::kCannotWrite;
    reason = DescribeOutputProblem(problem);
  } else {
    const FileStamp before = StampFile(*output);
    {
      const CaptureSession session;
      record.facts = CaptureShot({line.video, line.output, *time.time, line.box});
    }
    record.outcome = ExplainShot(record.facts, WasWritten(before, StampFile(*output)));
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
  } else if (made) {
    answer = *output + "\n";
  }
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  if (std::fflush(stdout) != 0) {
    return kExitNoPicture;
  }
  return made ? kExitPicture : kExitNoPicture;
}
