// The size of a picture fitted into a box, as thumbnails are made.
#pragma once

#include "capture/picture_size.h"
#include "platform/types.h"

// A box to fit a picture inside; a side of 0 does not bound it.
struct FitBox {
  LONG width = 0;
  LONG height = 0;
};

// The picture's size scaled to the largest that fits inside the box with
// the picture's aspect kept, each side rounded to the nearest pixel and at
// least one. Never larger than the picture itself: a picture that already
// fits keeps its size, as does one with a side that is not positive.
PictureSize FitInside(PictureSize picture, FitBox box);
