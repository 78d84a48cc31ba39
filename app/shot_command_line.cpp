/*
 * Parses the argument vector in one pass from left to right. Each argument is sorted into operand
 * or option, and an option's value is checked as soon as it is met, so the first bad option ends
 * the parse. Rules that need the whole line, the clash of --size with --width and the operand
 * count, wait until after the loop.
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
    // Checked after each digit, so side is at most 16384 before the next one and 16384 * 10 + 9 =
    // 163849 still fits a LONG, however long the text is.
    if (side > kLargestSide) {
      return std::nullopt;
    }
  }
  return side > 0 ? std::optional<LONG>(side) : std::nullopt;
}

std::optional<FitBox> ReadSize(Text text) {
  // The first cross splits the text: "320x240x2" leaves "240x2" as the height, which ReadSide
  // refuses.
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

std::string Narrow(Text text) {
  std::string shown;
  for (const char16_t c : text) {
    shown += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return shown;
}

bool IsOperand(Text argument) {
  // The size test comes first because argument[1] needs two characters; an empty argument
  // therefore counts as an operand.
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
    const std::size_t equals = argument.find(u'=');
    const Text name = argument.substr(0, equals);
    if (name == u"--help" || name == u"--version" || name == u"--json") {
      if (equals != Text::npos) {
        return Refuse(Narrow(name) + " takes no value");
      }
      if (name == u"--json") {
        line.json = true;
      } else if (line.action == ShotCommandLine::Action::kShoot) {
        // Only kShoot is replaced, so the first of --help and --version wins.
        line.action =
            name == u"--help" ? ShotCommandLine::Action::kHelp : ShotCommandLine::Action::kVersion;
      }
      continue;
    }
    if (name != u"--size" && name != u"--width") {
      return Refuse("unknown option " + Narrow(name));
    }
    Text value;
    if (equals != Text::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it looks like: "--width --json" is refused for the
      // value "--json".
      value = argv[++i];
    } else {
      return Refuse(Narrow(name) + " needs a value");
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
      // ReadSide never yields 0, so this height cannot be confused with one from --size.
      line.box = FitBox{*width, 0};
      width_given = true;
    }
  }
  if (size_given && width_given) {
    return Refuse("give --size or --width, not both");
  }
  // Comes before the operand count so that --help alone is accepted.
  if (line.action != ShotCommandLine::Action::kShoot) {
    return {line, {}};
  }
  if (operands.size() != kOperands) {
    return Refuse({});
  }
  line.video = operands[0];
  line.output = operands[1];
  line.time = operands[2];
  return {line, {}};
}
