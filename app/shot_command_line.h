// stillgrab-shot's command line: options, then VIDEO OUT TIME.
#pragma once

#include <optional>
#include <string>

#include "app/fit_picture.h"
#include "imaging/picture_encoding.h"
#include "platform/types.h"

// The JPEG qualities the command line takes.
inline constexpr ULONG kLowestShotQuality = 1;
inline constexpr ULONG kBestShotQuality = 100;

struct ShotCommandLine {
  enum class Action { kShoot, kHelp, kVersion };
  Action action = Action::kShoot;
  bool json = false;
  bool keyframe = false;  // --keyframe
  std::optional<FitBox> box;
  std::optional<ULONG> quality;         // -q, --quality
  std::optional<PictureFormat> format;  // --format
  // The three operands, pointing into the argument vector.
  LPCWSTR video = nullptr;
  LPCWSTR output = nullptr;
  LPCWSTR time = nullptr;
};

struct ParsedShotCommandLine {
  std::optional<ShotCommandLine> line;
  std::string problem;  // why there is none, without line end; empty for a plain usage fault
};

// Reads argv[1..argc). Options are --json, --keyframe, --size WxH (or --size=WxH),
// --width W (or --width=W), -q N or --quality N (or -qN, --quality=N),
// --format F (or --format=F), -h or --help, and --version, before, between
// or after the operands; "--" makes every later argument an operand. An
// argument that starts with '-' and then a digit is an operand (a TIME that
// is refused later), as is "-" alone (OUT for standard output). --help and
// --version win over everything after a usable option list, and need no
// operands. Sides are whole pixels from 1 to 16384; a quality is a whole
// number from kLowestShotQuality to kBestShotQuality; a format is jpeg, jpg
// or png, in any case. Refused: an unknown option, a missing or bad value,
// --size with --width, and other than three operands.
ParsedShotCommandLine ParseShotCommandLine(int argc, WCHAR* argv[]);
