// Numbered videos whose display matrix turns or mirrors the stored pictures,
// which are stored turned the other way: shown as players show them, they
// are upright, 160×96, and frame 37 is on screen at 1.5 s.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace frame_tests {

inline constexpr int kTurnedWidth = 160;  // of the upright picture
inline constexpr int kTurnedHeight = 96;

struct OrientationCase {
  const char* name;
  int rotation;
  bool mirrored;
  const char* stored_as;  // filters that undo what the matrix does
  // The display matrix's linear part, a b c d in 16.16 fixed point: a source
  // point (x, y) shows at (a·x + c·y, b·x + d·y), y growing downwards. The
  // matrix is written into the file directly: what the ffmpeg tool's
  // "rotate" tag means has changed between its releases.
  std::array<std::int32_t, 4> turn;
};

void PrintTo(const OrientationCase& orientation, std::ostream* out);

// Upright, the four turns, a mirror, and a mirror with a quarter turn.
const std::vector<OrientationCase>& OrientationCases();

// The H.264 MP4 file for the case; empty when it could not be made.
std::filesystem::path MakeTurnedVideo(const OrientationCase& orientation);

}  // namespace frame_tests
