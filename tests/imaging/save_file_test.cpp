// Saving to disk: a failed save leaves the folder as it was (no temporary
// file either), a successful one replaces what the path held.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include "imaging/find_encoder.h"
#include "share/open_files.h"

#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "test_images.h"

namespace imaging_test {
namespace {

using test_support::ScratchDir;

// Exit codes of a child that could not prepare its part of a test.
constexpr int kChildSetupFailed = 250;
constexpr int kChildCannotDropPrivileges = 251;
constexpr uid_t kUnprivilegedId = 65534;  // "nobody"
// Well below the size of any image file the tests write.
constexpr rlim_t kFileSizeLimit = 100;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class SaveFileTest : public StartedLibraryTest {
 protected:
  void SetUp() override {
    StartedLibraryTest::SetUp();
    std::filesystem::create_directory(scratch_ / "a_folder");
    WriteAll(scratch_ / "a_file", "not an image");
    bitmap_ = CreateBitmap(dib_);
    ASSERT_NE(bitmap_, nullptr);
  }

  Status Save(const std::filesystem::path& path, const CLSID& encoder) {
    return GdipSaveImageToFile(bitmap_.get(), WidePath(path).c_str(), &encoder, nullptr);
  }

  // Only what SetUp made, untouched.
  void ExpectFolderAsBefore() {
    EXPECT_EQ(scratch_.Entries(), (std::vector<std::string>{"a_file", "a_folder"}));
    EXPECT_TRUE(std::filesystem::is_empty(scratch_ / "a_folder"));
    EXPECT_EQ(ReadAll(scratch_ / "a_file"), "not an image");
  }

  ScratchDir scratch_;
  Dib dib_ = MakeDib(Quadrants(24, 16), 24, false);
  BitmapPtr bitmap_;
};

struct FailureCase {
  const char* name;
  const char* path;  // inside the scratch folder
  Status status;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
  return out << c.name;
}

class SaveFailureTest : public SaveFileTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailureTest, FailsAndLeavesNothingBehind) {
  EXPECT_EQ(Save(scratch_ / GetParam().path, JpegEncoder()), GetParam().status);
  ExpectFolderAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveFailureTest,
    testing::Values(FailureCase{"FolderDoesNotExist", "missing/out.jpg", FileNotFound},
                    FailureCase{"PathIsAFolder", "a_folder", AccessDenied},
                    FailureCase{"FolderPartIsAFile", "a_file/out.jpg", FileNotFound}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SaveFileTest, ReplacesAnExistingFileWithTheCompleteImage) {
  ASSERT_EQ(Save(scratch_ / "a_file", JpegEncoder()), Ok);
  const std::optional<RgbImage> written = test_support::ReadJpegFile(scratch_ / "a_file");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->width, 24);
  EXPECT_EQ(written->height, 16);
  EXPECT_EQ(scratch_.Entries(), (std::vector<std::string>{"a_file", "a_folder"}));
}

TEST_F(SaveFileTest, AFileHeldOpenForReadingIsNotReplaced) {
  const std::filesystem::path link = scratch_ / "link-to-file";
  std::filesystem::create_symlink(scratch_ / "a_file", link);
  const int descriptor = open((scratch_ / "a_file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  {
    const platform::ReadHold hold(descriptor);
    EXPECT_EQ(Save(scratch_ / "a_file", JpegEncoder()), Win32Error);
    EXPECT_EQ(Save(link, JpegEncoder()), Win32Error);  // the same file by another name
    std::filesystem::remove(link);
    ExpectFolderAsBefore();
  }
  close(descriptor);
  EXPECT_EQ(Save(scratch_ / "a_file", JpegEncoder()), Ok);  // released: writable again
}

TEST_F(SaveFileTest, RefusedSavesWriteNothing) {
  const CLSID unknown = {0x557CF4FF, 0x1A04, 0x11D3, {0x9A, 0x73, 0, 0, 0xF8, 0x1E, 0xF3, 0x2E}};
  const CLSID jpeg = JpegEncoder();
  const std::u16string target = WidePath(scratch_ / "a_file");
  EncoderParameters quality{};
  quality.Count = 1;

  EXPECT_EQ(GdipSaveImageToFile(bitmap_.get(), target.c_str(), &unknown, nullptr),
            InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(nullptr, target.c_str(), &jpeg, nullptr), InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(bitmap_.get(), nullptr, &jpeg, nullptr), InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(bitmap_.get(), target.c_str(), nullptr, nullptr), InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(bitmap_.get(), u"", &jpeg, nullptr), InvalidParameter);
  EXPECT_EQ(GdipSaveImageToFile(bitmap_.get(), target.c_str(), &jpeg, &quality), NotImplemented);
  ExpectFolderAsBefore();
}

// Runs `work` in a child process, with its standard output and error going
// to `output`; the child's exit code, or nullopt when it did not exit.
std::optional<int> RunInChild(const std::function<int()>& work,
                              const std::filesystem::path& output) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) {
      _exit(kChildSetupFailed);
    }
    _exit(work());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status)) {
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

struct WriteFailureCase {
  const char* name;
  const WCHAR* mime_type;
};

std::ostream& operator<<(std::ostream& out, const WriteFailureCase& c) {
  return out << c.name;
}

class WriteFailureTest : public SaveFileTest,
                         public testing::WithParamInterface<WriteFailureCase> {};

// The disk stops taking bytes part way through the file (a file size limit
// stands in for a full disk): the encoder's error path must hand back a
// status, print nothing, and leave the old file and no temporary one.
TEST_P(WriteFailureTest, StopsQuietlyAndKeepsTheOldFile) {
  CLSID encoder{};
  ASSERT_GE(FindEncoderByMimeType(GetParam().mime_type, &encoder), 0);
  const std::u16string target = WidePath(scratch_ / "a_file");
  ScratchDir elsewhere;
  const auto output = elsewhere / "output";

  const std::optional<int> status = RunInChild(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          return kChildSetupFailed;
        }
        return static_cast<int>(
            GdipSaveImageToFile(bitmap_.get(), target.c_str(), &encoder, nullptr));
      },
      output);

  ASSERT_TRUE(status.has_value()) << "the save ended the process";
  ASSERT_NE(*status, kChildSetupFailed);
  EXPECT_EQ(*status, Win32Error);
  EXPECT_EQ(ReadAll(output), "") << "the library printed something";
  ExpectFolderAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Encoders, WriteFailureTest,
                         testing::Values(WriteFailureCase{"Jpeg", u"image/jpeg"},
                                         WriteFailureCase{"Bmp", u"image/bmp"}),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) {
                           return info.param.name;
                         });

TEST_F(SaveFileTest, ReadOnlyFolderIsRefusedAndKeepsItsFile) {
  const auto folder = scratch_ / "a_folder";
  WriteAll(folder / "old.jpg", "old picture");
  // Reachable by everyone (the child may be another user), writable by none.
  std::filesystem::permissions(scratch_.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::others_exec |
                                                    std::filesystem::perms::group_exec);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);

  // A privileged user writes into read-only folders regardless, so the save
  // is made as one without privileges then.
  const std::u16string target = WidePath(folder / "old.jpg");
  const CLSID encoder = JpegEncoder();
  ScratchDir elsewhere;
  const std::optional<int> status = RunInChild(
      [&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                               setuid(kUnprivilegedId) != 0)) {
          return kChildCannotDropPrivileges;
        }
        return static_cast<int>(
            GdipSaveImageToFile(bitmap_.get(), target.c_str(), &encoder, nullptr));
      },
      elsewhere / "output");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  ASSERT_TRUE(status.has_value());
  if (*status == kChildCannotDropPrivileges) {
    GTEST_SKIP() << "running privileged and cannot switch to an unprivileged user";
  }
  EXPECT_EQ(*status, AccessDenied);
  EXPECT_EQ(ReadAll(folder / "old.jpg"), "old picture");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"old.jpg"});
}

}  // namespace
}  // namespace imaging_test
