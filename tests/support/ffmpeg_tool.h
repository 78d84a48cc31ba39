// Making test videos with the ffmpeg command-line tool.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGS...`; true when it
// exits with 0. Its messages go to the test's stderr.
bool RunFfmpeg(const std::vector<std::string>& args);

// A folder under the build tree where generated videos are kept between test
// runs, so that each is made once.
std::filesystem::path FixtureCacheDir();

// The cached fixture `name`, made by make(path) on first use. make writes to a
// private path that is renamed into place only when it succeeds, so tests
// running in parallel never see a half-made file. An empty path when make
// fails.
std::filesystem::path CachedFixture(const std::string& name,
                                    const std::function<bool(const std::filesystem::path&)>& make);

}  // namespace test_support
