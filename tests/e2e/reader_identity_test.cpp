// The tool makes the same picture whoever runs it: as the machine's root,
// whose reader takes an identity of its own; as another user, and as the
// root of a container's user namespace, whose readers enter a user namespace
// of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::ScratchDir;
using test_support::ShotBinary;

// The user most systems have and nobody owns files as.
constexpr const char* kNobody = "65534";

// A video with frame threads, colour conversion on two threads and a seek.
const fs::path& SampleVideo() {
  static const fs::path video =
      test_support::CachedFixture("reader-identity-sample.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-c:v", "libx264",
             "-g", "25", "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

struct Caller {
  const char* name;
  std::vector<std::string> wrapper;  // what runs stillgrab-shot
};

void PrintTo(const Caller& caller, std::ostream* out) {
  *out << caller.name;
}

class ReaderIdentity : public testing::TestWithParam<Caller> {};

TEST_P(ReaderIdentity, MakesThePicture) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "becoming another user takes root";
  }
  ScratchDir scratch;
  // Open to the other user: the folder, and a copy of the video in it.
  fs::permissions(scratch.path(), fs::perms::all);
  const fs::path video = scratch / "video.mp4";
  ASSERT_FALSE(SampleVideo().empty());
  fs::copy_file(SampleVideo(), video);
  fs::permissions(video, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path picture = scratch / "picture.jpg";

  std::vector<std::string> tokens = GetParam().wrapper;
  const fs::path program = tokens.empty() ? ShotBinary() : fs::path(tokens.front());
  if (tokens.empty()) {
    tokens.push_back("stillgrab-shot");
  } else {
    tokens.push_back(ShotBinary().string());
  }
  tokens.insert(tokens.end(), {video.string(), picture.string(), "2"});
  const test_support::RunResult run = RunAsCaller(program, tokens);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto image = test_support::ReadJpegFile(picture);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 720);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, ReaderIdentity,
    testing::Values(Caller{"MachineRoot", {}},
                    Caller{"AnotherUser",
                           {"/usr/bin/setpriv", std::string("--reuid=") + kNobody,
                            std::string("--regid=") + kNobody, "--clear-groups", "--"}},
                    Caller{"ContainerRoot",
                           {"/usr/bin/setpriv", std::string("--reuid=") + kNobody,
                            std::string("--regid=") + kNobody, "--clear-groups", "--",
                            "/usr/bin/unshare", "--user", "--map-root-user", "--"}}),
    [](const testing::TestParamInfo<Caller>& info) { return std::string(info.param.name); });

}  // namespace
