// `cmake --install` of this build into a scratch prefix: which files land
// where, and that the installed programs run from there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::RunResult;
using test_support::ScratchDir;

// The tests share one prefix and keep what they write in scratch directories of their own, so the
// file list compared below holds in any test order.
class InstallTreeTest : public testing::Test {
 protected:
  // One installation for the whole suite: installing is the slow part.
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<ScratchDir>();
    // The result is only stored here; SetUp checks it before each test, so a failed installation
    // shows its own output instead of a string of missing files.
    install_ = std::make_unique<RunResult>(RunAsCaller(
        STILLGRAB_CMAKE_COMMAND,
        {"cmake", "--install", STILLGRAB_BUILD_DIR, "--prefix", prefix_->path().string()}));
  }
  static void TearDownTestSuite() {
    prefix_.reset();
    install_.reset();
  }
  void SetUp() override { ASSERT_EQ(install_->exit_status, 0) << install_->out << install_->err; }

  static fs::path Installed(const std::string& relative) { return prefix_->path() / relative; }

  // Static because gtest builds a new fixture object for each test, while the installation has to
  // last through them all.
  static std::unique_ptr<ScratchDir> prefix_;
  static std::unique_ptr<RunResult> install_;
};

std::unique_ptr<ScratchDir> InstallTreeTest::prefix_;
std::unique_ptr<RunResult> InstallTreeTest::install_;

TEST_F(InstallTreeTest, PutsExactlyTheProgramsPagesReadmeAndCopyrightInTheUsualPlaces) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_->path())) {
    // Directories are skipped, so an empty one goes unnoticed; the set comparison catches both
    // missing and extra files, whatever order the walk takes.
    if (!entry.is_directory()) {
      files.insert(fs::relative(entry.path(), prefix_->path()).string());
    }
  }
  const std::set<std::string> expected = {
      "bin/stillgrab",
      "bin/stillgrab-shot",
      "libexec/stillgrab/stillgrab-reader",
      "share/doc/stillgrab/README.md",
      "share/doc/stillgrab/copyright",
      "share/man/man1/stillgrab.1.gz",
      "share/man/man1/stillgrab-shot.1.gz",
  };
  EXPECT_EQ(files, expected);
  for (const char* program :
       {"bin/stillgrab", "bin/stillgrab-shot", "libexec/stillgrab/stillgrab-reader"}) {
    struct stat info {};
    ASSERT_EQ(stat(Installed(program).c_str(), &info), 0) << program;
    // The mask drops the file type, which st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0755u) << program;
  }
}

TEST_F(InstallTreeTest, InstalledStillgrabRunsAsCallersStartIt) {
  ScratchDir scratch;
  // This list starts with the video, where those for cmake and stillgrab-shot start with the
  // program's name: stillgrab gets no name of its own.
  const RunResult run =
      RunAsCaller(Installed("bin/stillgrab"),
                  {(scratch / "missing.mp4").string(), (scratch / "picture.jpg").string(), "1"});
  // A missing video still exits with 0 and prints nothing; only the absent picture tells the
  // caller.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(scratch.Entries().empty());
}

// The installed tool finds its reader where it was installed, and makes the
// picture, also when started through a link to it from elsewhere.
TEST_F(InstallTreeTest, InstalledStillgrabMakesAPicture) {
  const fs::path video = test_support::CachedFixture("install-tree.mp4", [](const fs::path& path) {
    return test_support::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
  });
  ASSERT_FALSE(video.empty());
  ScratchDir scratch;
  const fs::path link = scratch / "linked-stillgrab";
  fs::create_symlink(Installed("bin/stillgrab"), link);
  for (const fs::path& program : {Installed("bin/stillgrab"), link}) {
    const fs::path picture = scratch / "picture.jpg";
    const RunResult run = RunAsCaller(program, {video.string(), picture.string(), "1"});
    EXPECT_EQ(run.exit_status, 0) << program;
    EXPECT_EQ(run.err, "") << program;
    const auto image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << program;
    EXPECT_EQ(image->width, 160);
    EXPECT_EQ(image->height, 120);
    // Without this the second turn, through the link, could pass on the picture the first one
    // left.
    fs::remove(picture);
  }
}

TEST_F(InstallTreeTest, InstalledStillgrabShotAnswers) {
  const RunResult run = RunAsCaller(Installed("bin/stillgrab-shot"), {"stillgrab-shot"});
  EXPECT_EQ(run.exit_status, 2);
  // Searching back from position 0 can match only at the start, so the usage line has to come
  // first.
  EXPECT_EQ(run.err.rfind("usage: stillgrab-shot", 0), 0u) << run.err;
}

TEST_F(InstallTreeTest, ManReadsTheInstalledPagesWithoutWarnings) {
  for (const char* page : {"stillgrab.1.gz", "stillgrab-shot.1.gz"}) {
    // Formatting warnings go to standard error and need not change the exit status, so the check
    // for empty err is what catches them; -l makes man read the given file instead of searching
    // its own paths.
    const RunResult run = RunAsCaller(
        STILLGRAB_MAN,
        {"man", "--warnings", "-l", Installed(std::string("share/man/man1/") + page).string()});
    EXPECT_EQ(run.exit_status, 0) << page;
    EXPECT_EQ(run.err, "") << page;
    EXPECT_NE(run.out.find("NAME"), std::string::npos) << page;
  }
}

}  // namespace
