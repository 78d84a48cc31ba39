// The numbered test videos of the frame tests: one per container and codec
// of the table, all 160×96, 25 frames a second, 100 frames (4 s), a
// keyframe every 40 frames (at 0, 1.6 and 3.2 s), so that whole seconds fall
// inside GOPs.
#pragma once

#include <filesystem>
#include <functional>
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
  // Bytes rewritten in the made file (file_structures.h), for structures
  // ffmpeg does not write; named for the fixture cache. No patch when empty.
  std::string patch_name{};
  std::function<bool(std::vector<char>&)> patch{};
};

// The case's file: made from the recipe, then patched. Empty when either
// step fails.
std::filesystem::path MakeTableVideo(const ContainerCase& container);

void PrintTo(const ContainerCase& container, std::ostream* out);

const std::vector<ContainerCase>& ContainerCases();

inline constexpr int kTableFrames = 100;
inline constexpr int kTableRate = 25;
inline constexpr int kTableKeyframeInterval = 40;

// What TableFrameAt gives when no frame is on screen.
inline constexpr int kPastEnd = -1;

// The number on screen at `seconds` in a table file whose timestamps lag
// `lag_frames` behind its pictures: floor(t × rate) − lag, the first frame
// before that, kPastEnd from where the last frame ends.
int TableFrameAt(double seconds, int lag_frames);

}  // namespace frame_tests
