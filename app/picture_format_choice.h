// Which format stillgrab-shot writes a picture in: the one its name says, or
// the one asked for.
#pragma once

#include <optional>
#include <string_view>

#include "imaging/picture_encoding.h"

// OUT that sends the picture to standard output.
inline constexpr std::string_view kStandardOutputName = "-";

struct ChosenFormat {
  std::optional<PictureFormat> format;
  // Why there is none: a phrase without line end, naming what to give instead.
  const char* problem = nullptr;
};

// The picture's format for OUT (the file system's bytes) and the --format
// asked for, if any. The name's extension, after the last '.' of its last
// part (not a leading one), read in any case: .jpg and .jpeg are JPEG, .png
// is PNG; --format may repeat it, not contradict it. A name with another
// extension, or none, takes the format asked for, and is refused without
// one. Standard output ("-") is JPEG unless asked otherwise.
ChosenFormat ChoosePictureFormat(std::string_view output, std::optional<PictureFormat> asked);
