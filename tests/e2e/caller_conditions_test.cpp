// The tool as callers really start it: with standard streams closed, under
// limits they lowered themselves, over a picture whose permissions they set.
// Each still gets its picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "confine/sanitizers.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::RunLimits;
using test_support::ScratchDir;
using test_support::ShotBinary;

const fs::path& SampleVideo() {
  static const fs::path video =
      test_support::CachedFixture("caller-conditions-sample.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg({"-f", "lavfi", "-i",
                                        "testsrc2=size=96x64:rate=10:duration=3", "-c:v", "libx264",
                                        "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

struct CallerCase {
  std::string name;
  RunLimits limits;
};

void PrintTo(const CallerCase& c, std::ostream* out) {
  *out << c.name;
}

// Well above what the run takes, well below the tool's own budget (60 s,
// 1 GiB), so the caller's is the one that holds.
constexpr rlim_t kCallerCpuSeconds = 30;
constexpr rlim_t kCallerDataBytes = rlim_t{900000} * 1024;  // ulimit -d 900000
constexpr rlim_t kTightCallerCpuSeconds = 2;

std::vector<CallerCase> CallerCases() {
  std::vector<CallerCase> cases;
  auto add = [&cases](std::string name, auto set) {
    CallerCase c{std::move(name), {}};
    set(c.limits);
    cases.push_back(std::move(c));
  };
  add("StdinClosed", [](RunLimits& l) { l.closed_streams = {STDIN_FILENO}; });
  add("StdoutClosed", [](RunLimits& l) { l.closed_streams = {STDOUT_FILENO}; });
  add("StderrClosed", [](RunLimits& l) { l.closed_streams = {STDERR_FILENO}; });
  add("AllStandardStreamsClosed", [](RunLimits& l) {
    l.closed_streams = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  });
  add("CpuLimitLowered", [](RunLimits& l) { l.cpu_seconds_limit = kCallerCpuSeconds; });
  add("CpuLimitFarBelowBudget", [](RunLimits& l) { l.cpu_seconds_limit = kTightCallerCpuSeconds; });
  add("DataLimitLowered", [](RunLimits& l) { l.data_limit = kCallerDataBytes; });
  add("EverythingAtOnce", [](RunLimits& l) {
    l.closed_streams = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    l.cpu_seconds_limit = kCallerCpuSeconds;
    l.data_limit = kCallerDataBytes;
  });
  return cases;
}

class CallerConditions : public testing::TestWithParam<CallerCase> {
 protected:
  void SetUp() override {
    if (platform::confine::kAddressSanitized && GetParam().limits.data_limit) {
      // Its shadow memory counts against a data limit: the tool could not
      // even start.
      GTEST_SKIP() << "no data limit under AddressSanitizer";
    }
  }
};

TEST_P(CallerConditions, StillgrabWritesThePicture) {
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  const test_support::RunResult run =
      RunAsCaller(test_support::StillgrabBinary(), {SampleVideo().string(), picture.string(), "1"},
                  GetParam().limits);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.signal, 0);
  const auto image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value()) << "no picture";
  EXPECT_EQ(image->width, 96);
  EXPECT_EQ(image->height, 64);
}

TEST_P(CallerConditions, StillgrabShotWritesThePicture) {
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  const test_support::RunResult run =
      RunAsCaller(ShotBinary(), {"stillgrab-shot", SampleVideo().string(), picture.string(), "1"},
                  GetParam().limits);
  EXPECT_TRUE(test_support::ReadJpegFile(picture).has_value()) << "no picture";
  // It answers with the picture's path; where it cannot print that, it says
  // so in its status, as it always has.
  const auto& closed = GetParam().limits.closed_streams;
  if (std::find(closed.begin(), closed.end(), STDOUT_FILENO) == closed.end()) {
    EXPECT_EQ(run.exit_status, 0) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Callers, CallerConditions, testing::ValuesIn(CallerCases()),
                         [](const testing::TestParamInfo<CallerCase>& info) {
                           return info.param.name;
                         });

// A picture the caller made private, or shared with a group, stays so when
// it is replaced; when the tool runs as root, its owner and group stay too.
struct KeptModeCase {
  std::string name;
  mode_t mode;
};

void PrintTo(const KeptModeCase& c, std::ostream* out) {
  *out << c.name;
}

class ReplacedPicture : public testing::TestWithParam<KeptModeCase> {};

TEST_P(ReplacedPicture, KeepsItsMode) {
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path picture = scratch / "picture.jpg";
  std::ofstream(picture) << "an older picture";
  ASSERT_EQ(chmod(picture.c_str(), GetParam().mode), 0);
  const bool as_root = geteuid() == 0;
  // Owners no test user has; only root may give a file away.
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 5432;
  if (as_root) {
    ASSERT_EQ(chown(picture.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(chmod(picture.c_str(), GetParam().mode), 0);
  }
  RunAsCaller(test_support::StillgrabBinary(), {SampleVideo().string(), picture.string(), "1"});
  ASSERT_TRUE(test_support::ReadJpegFile(picture).has_value()) << "not replaced";
  struct stat replaced {};
  ASSERT_EQ(stat(picture.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, GetParam().mode & 0777);
  if (as_root) {
    EXPECT_EQ(replaced.st_uid, kOwner);
    EXPECT_EQ(replaced.st_gid, kGroup);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReplacedPicture,
    testing::Values(KeptModeCase{"Private0600", 0600}, KeptModeCase{"Group0640", 0640},
                    KeptModeCase{"Open0666", 0666}, KeptModeCase{"WriteOnly0200", 0200},
                    // Never set-ID bits on a picture.
                    KeptModeCase{"SetGroupId2640", 02640}),
    [](const testing::TestParamInfo<KeptModeCase>& info) { return info.param.name; });

// A link is not replaced: the file it points at is, and keeps its mode (and,
// for a run as root, its owner and group) as a file replaced by its own
// name does.
TEST(ReplacedPicture, ThroughALinkKeepsTheModeOfTheFileItReplaces) {
  ASSERT_FALSE(SampleVideo().empty());
  const ScratchDir scratch;
  const fs::path elsewhere = scratch / "elsewhere.jpg";
  std::ofstream(elsewhere) << "an older picture";
  constexpr mode_t kMode = 0640;
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 5432;
  const bool as_root = geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(chown(elsewhere.c_str(), kOwner, kGroup), 0);
  }
  ASSERT_EQ(chmod(elsewhere.c_str(), kMode), 0);
  const fs::path picture = scratch / "picture.jpg";
  fs::create_symlink(elsewhere, picture);

  RunAsCaller(test_support::StillgrabBinary(), {SampleVideo().string(), picture.string(), "1"});

  EXPECT_TRUE(fs::is_symlink(picture));
  ASSERT_TRUE(test_support::ReadJpegFile(elsewhere).has_value()) << "not replaced";
  struct stat replaced {};
  ASSERT_EQ(lstat(elsewhere.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, kMode);
  if (as_root) {
    EXPECT_EQ(replaced.st_uid, kOwner);
    EXPECT_EQ(replaced.st_gid, kGroup);
  }
}

}  // namespace
