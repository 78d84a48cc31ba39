/*
 * Turns the argument vector into either a filled ShotCommandLine or the words of a refusal. One
 * pass from left to right sorts arguments into operands and options; the small readers above the
 * parser give nullopt for a value they cannot use, and the parser turns that into a message
 * quoting it. Checks that need the whole line wait until the pass is over, and their order decides
 * which answer wins. Operands are kept as pointers into argv, their text not judged here.
 */
#include "app/shot_command_line.h"

#include <string_view>
#include <vector>

namespace {

using Text = std::u16string_view;

constexpr int kOperands = 3;
// The largest side of a picture the platform makes.
constexpr LONG kLargestSide = 16384;

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Whole pixels from 1 to kLargestSide: ASCII digits alone.
std::optional<LONG> ReadSide(Text text) {
  if (text.empty()) {
    return std::nullopt;
  }
  LONG side = 0;
  for (const char16_t c : text) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    side = side * 10 + (c - u'0');
    // Checked at each digit, so side is at most 16384 before the next one and the product stays
    // below 163850: text of any length cannot overflow.
    if (side > kLargestSide) {
      return std::nullopt;
    }
  }
  // Zero is refused here, while leading zeros pass: "0320" is 320.
  return side > 0 ? std::optional<LONG>(side) : std::nullopt;
}

std::optional<FitBox> ReadSize(Text text) {
  // Only the first x splits. In "3x4x5" the height text is "4x5", which ReadSide refuses, as it
  // does the empty side of "x240".
  const std::size_t cross = text.find_first_of(u"xX");
  if (cross == Text::npos) {
    return std::nullopt;
  }
  const std::optional<LONG> width = ReadSide(text.substr(0, cross));
  const std::optional<LONG> height = ReadSide(text.substr(cross + 1));
  if (!width || !height) {
    return std::nullopt;
  }
  return FitBox{*width, *height};
}

// A whole number from kLowestShotQuality to kBestShotQuality: ASCII digits
// alone.
std::optional<ULONG> ReadQuality(Text text) {
  if (text.empty()) {
    return std::nullopt;
  }
  ULONG quality = 0;
  for (const char16_t c : text) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    quality = quality * 10 + (c - u'0');
    if (quality > kBestShotQuality) {
      return std::nullopt;
    }
  }
  return quality >= kLowestShotQuality ? std::optional<ULONG>(quality) : std::nullopt;
}

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::optional<PictureFormat> ReadFormat(Text text) {
  std::u16string lower;
  for (const char16_t c : text) {
    lower += Lower(c);
  }
  if (lower == u"jpeg" || lower == u"jpg") {
    return PictureFormat::kJpeg;
  }
  if (lower == u"png") {
    return PictureFormat::kPng;
  }
  return std::nullopt;
}

std::string Narrow(Text text) {
  std::string shown;
  for (const char16_t c : text) {
    shown += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return shown;
}

// The size test takes in "" and "-", and must come first so that argument[1] exists.
bool IsOperand(Text argument) {
  return argument.size() < 2 || argument[0] != u'-' || IsDigit(argument[1]);
}

ParsedShotCommandLine Refuse(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

}  // namespace

ParsedShotCommandLine ParseShotCommandLine(int argc, WCHAR* argv[]) {
  ShotCommandLine line;
  std::vector<LPCWSTR> operands;
  bool options_ended = false;
  bool width_given = false;
  bool size_given = false;
  for (int i = 1; i < argc; ++i) {
    const Text argument(argv[i]);
    if (options_ended || IsOperand(argument)) {
      operands.push_back(argv[i]);
      continue;
    }
    if (argument == u"--") {
      options_ended = true;
      continue;
    }
    // A long option may carry its value after '='; a short one, -q, right
    // after its letter.
    const bool is_long = argument.substr(0, 2) == u"--";
    // Without '=' find gives npos, so name is the whole argument and no value counts as attached.
    // "-q90" splits at 2 into "-q" and "90"; "--size=" has an attached but empty value, which is
    // refused rather than replaced by the next argument.
    const std::size_t value_at = is_long ? argument.find(u'=') : 2;
    const Text name = argument.substr(0, value_at);
    const bool value_attached = value_at < argument.size();
    if (name == u"--help" || name == u"-h" || name == u"--version" || name == u"--json" ||
        name == u"--keyframe") {
      if (value_attached) {
        return Refuse(is_long ? Narrow(name) + " takes no value"
                              : "unknown option " + Narrow(argument));
      }
      if (name == u"--json") {
        line.json = true;
      } else if (name == u"--keyframe") {
        line.keyframe = true;
      } else if (line.action == ShotCommandLine::Action::kShoot) {
        // The first of --help and --version stays; a later one changes nothing.
        line.action = name == u"--version" ? ShotCommandLine::Action::kVersion
                                           : ShotCommandLine::Action::kHelp;
      }
      continue;
    }
    if (name != u"--size" && name != u"--width" && name != u"-q" && name != u"--quality" &&
        name != u"--format") {
      return Refuse("unknown option " + Narrow(is_long ? name : argument));
    }
    Text value;
    if (value_attached) {
      value = argument.substr(value_at + (is_long ? 1 : 0));
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it looks like: "--size --json" tries "--json" as a
      // size and is refused.
      value = argv[++i];
    } else {
      return Refuse(Narrow(name) + " needs a value");
    }
    if (name == u"-q" || name == u"--quality") {
      // A repeated option overwrites the earlier value, but each one must be readable.
      line.quality = ReadQuality(value);
      if (!line.quality) {
        return Refuse(Narrow(name) + " '" + Narrow(value) +
                      "': give a JPEG quality, a whole number from 1 to 100, such as 90");
      }
      continue;
    }
    if (name == u"--format") {
      line.format = ReadFormat(value);
      if (!line.format) {
        return Refuse("--format '" + Narrow(value) + "': give jpeg or png");
      }
      continue;
    }
    if (name == u"--size") {
      line.box = ReadSize(value);
      if (!line.box) {
        return Refuse("--size '" + Narrow(value) +
                      "': give WIDTHxHEIGHT in whole pixels from 1 to 16384, such as 320x240");
      }
      size_given = true;
    } else {
      const std::optional<LONG> width = ReadSide(value);
      if (!width) {
        return Refuse("--width '" + Narrow(value) +
                      "': give a width in whole pixels from 1 to 16384, such as 320");
      }
      // Height 0 cannot come from --size, since ReadSide refuses it, so it marks a box given by
      // width alone.
      line.box = FitBox{*width, 0};
      width_given = true;
    }
  }
  // Both options write line.box, so only the two flags can tell that both were given, in either
  // order. This comes before the action is looked at, so it refuses a line with --help too.
  if (size_given && width_given) {
    return Refuse("give --size or --width, not both");
  }
  if (line.action != ShotCommandLine::Action::kShoot) {
    return {line, {}};
  }
  if (operands.size() != kOperands) {
    // No single argument is at fault, so the problem stays empty and the caller prints the usage
    // line.
    return Refuse({});
  }
  line.video = operands[0];
  line.output = operands[1];
  line.time = operands[2];
  return {line, {}};
}
