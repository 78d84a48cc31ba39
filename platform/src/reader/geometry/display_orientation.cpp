#include "reader/geometry/display_orientation.h"

namespace platform::reader {

namespace {

struct Vector {
  int x;
  int y;
};

// Turns a vector a quarter clockwise, in picture coordinates (y grows down).
Vector QuarterTurn(Vector v) {
  return {-v.y, v.x};
}

Vector Apply(const Orientation& orientation, Vector v) {
  if (orientation.mirrored) {
    v.x = -v.x;
  }
  for (int turned = 0; turned < orientation.rotation; turned += 90) {
    v = QuarterTurn(v);
  }
  return v;
}

}  // namespace

Orientation OrientationFromDisplayMatrix(const std::int32_t matrix[9]) {
  // A source point (p, q) lands at (a*p + c*q, b*p + d*q): row vectors, so the
  // images of the unit vectors are the rows (a, b) and (c, d).
  const double a = matrix[0];
  const double b = matrix[1];
  const double c = matrix[3];
  const double d = matrix[4];
  Orientation best;
  double best_score = 0;
  for (int mirrored = 0; mirrored < 2; ++mirrored) {
    for (int rotation = 0; rotation < 360; rotation += 90) {
      const Orientation candidate{rotation, mirrored != 0};
      const Vector x_image = Apply(candidate, {1, 0});
      const Vector y_image = Apply(candidate, {0, 1});
      const double score = a * x_image.x + b * x_image.y + c * y_image.x + d * y_image.y;
      if (score > best_score) {
        best_score = score;
        best = candidate;
      }
    }
  }
  return best;
}

}  // namespace platform::reader
