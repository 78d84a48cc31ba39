#include "app/fit_picture.h"

#include <algorithm>
#include <cmath>

namespace {

LONG Scaled(LONG side, double scale) {
  return std::max<LONG>(1, static_cast<LONG>(std::lround(side * scale)));
}

}  // namespace

PictureSize FitInside(PictureSize picture, FitBox box) {
  if (picture.width <= 0 || picture.height <= 0) {
    return picture;
  }
  double scale = 1;
  if (box.width > 0) {
    scale = std::min(scale, static_cast<double>(box.width) / picture.width);
  }
  if (box.height > 0) {
    scale = std::min(scale, static_cast<double>(box.height) / picture.height);
  }
  if (scale >= 1) {
    return picture;
  }
  // The side that binds is the box's exactly; rounding the other keeps the
  // aspect as near as whole pixels can.
  PictureSize fitted{Scaled(picture.width, scale), Scaled(picture.height, scale)};
  if (box.width > 0) {
    fitted.width = std::min(fitted.width, box.width);
  }
  if (box.height > 0) {
    fitted.height = std::min(fitted.height, box.height);
  }
  return fitted;
}
