// The frame the built tool shows, as a caller runs it, for the tests that
// only ask which frame a file gives.
#pragma once

#include <filesystem>
#include <optional>

namespace frame_tests {

// Runs stillgrab on `video` at `seconds` (token 0 the video), expects it to
// exit 0, and reads the number drawn on the picture it wrote: nullopt when
// it wrote none, or one whose number cannot be read.
std::optional<int> FrameTheToolShows(const std::filesystem::path& video, int seconds);

}  // namespace frame_tests
