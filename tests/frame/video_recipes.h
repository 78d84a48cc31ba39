// The numbered test videos of the frame tests: one per container and codec
// of the table, all 160×96, 25 frames a second, 100 frames (4 s), a
// keyframe every 25 frames.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fixtures/numbered_video.h"

namespace frame_tests {

struct ContainerCase {
  std::string name;
  test_fixtures::NumberedVideo recipe;
  std::string decoder;  // the FFmpeg codec the file needs
  // Frames the file's timestamps lag behind the pictures: AVI carries only
  // decoding times, so with B-frames each picture is timed when the decoder
  // releases it, one frame after its place (as Video for Windows played it).
  int timing_lag_frames = 0;
};

void PrintTo(const ContainerCase& container, std::ostream* out);

const std::vector<ContainerCase>& ContainerCases();

inline constexpr int kTableFrames = 100;
inline constexpr int kTableRate = 25;

}  // namespace frame_tests
