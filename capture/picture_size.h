// A picture's size in pixels, upright.
#pragma once

#include "platform/types.h"

struct PictureSize {
  LONG width = 0;
  LONG height = 0;

  bool operator==(const PictureSize&) const = default;
};
