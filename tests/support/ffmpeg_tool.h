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

// Gives a finished fixture, written at `temporary` beside it, its name
// `file` unless a test running beside this one got there first, whose file
// then stands; removes the temporary either way. A fixture made anew may
// differ from run to run (an encryption's random IV), and a test that holds
// the bytes of the one it read must never see them replaced. False when the
// name could not be given.
bool PublishFixture(const std::filesystem::path& temporary, const std::filesystem::path& file);

// The cached fixture `name`, made by make(path) on first use. make writes to a
// private path that is published (PublishFixture) only when it succeeds, so
// tests running in parallel never see a half-made file. An empty path when
// make fails.
std::filesystem::path CachedFixture(const std::string& name,
                                    const std::function<bool(const std::filesystem::path&)>& make);

}  // namespace test_support
