// What a JPEG file says of its own compression: its quantisation tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The first entry (the DC step) of each 8-bit quantisation table in the
// file's DQT segments, in the order they come; nullopt for bytes that do
// not start as a JPEG or whose segments run past the end.
std::optional<std::vector<int>> DcQuantisationSteps(const std::string& jpeg);

// The DC step libjpeg puts in its luma table for a quality from 1 to 100:
// its base table's step (16) scaled as jpeg_set_quality scales it.
int LibjpegLumaDcStep(int quality);

}  // namespace test_support
