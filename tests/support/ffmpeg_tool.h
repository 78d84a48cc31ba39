// Making test videos with the ffmpeg command-line tool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGS...`; true when it
// exits with 0. Its messages go to the test's stderr.
bool RunFfmpeg(const std::vector<std::string>& args);

// A folder under the build tree where generated videos are kept between test
// runs, so that each is made once.
std::filesystem::path FixtureCacheDir();

}  // namespace test_support
