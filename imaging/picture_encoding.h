// The format and settings a picture is written with.
#pragma once

#include <optional>

#include "platform/types.h"

enum class PictureFormat { kJpeg, kPng };

struct PictureEncoding {
  PictureFormat format = PictureFormat::kJpeg;
  // For a JPEG, from 0 to 100; none: the encoder's default, which makes the
  // picture stillgrab makes.
  std::optional<ULONG> jpeg_quality;
};
