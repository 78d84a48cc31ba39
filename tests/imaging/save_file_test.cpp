// Saving to disk: a failed save leaves the folder as it was (no temporary
// file either), a successful one replaces what the path held or, through a
// link, what the link points at.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "base/unique_fd.h"
#include "gdiplus/replacing_file.h"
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
// Well below the size of any image file the tests write (a small PNG is under
// 100 bytes).
constexpr rlim_t kFileSizeLimit = 40;
// The numbers of /dev/null, for a copy of it that the test owns.
constexpr unsigned kNullDeviceMajor = 1;
constexpr unsigned kNullDeviceMinor = 3;
constexpr mode_t kReadOnlyMode = 0444;
constexpr mode_t kFifoMode = 0644;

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
                                         WriteFailureCase{"Png", u"image/png"}),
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

// ---------------------------------------------------------------------------
// Whatever already stands at the output path: a writable regular file gives
// way to the picture; a symbolic link is never replaced but followed, and
// what it points at is judged instead; a FIFO without a reader gets nothing;
// everything else is kept.

namespace fs = std::filesystem;

// An entry as the file system has it, without opening it (it may be a FIFO
// or a device): its kind, permissions, identity and, for a regular file, its
// bytes.
std::string Identity(const fs::path& entry) {
  struct stat status {};
  if (lstat(entry.c_str(), &status) != 0) {
    return "nothing";
  }
  std::ostringstream text;
  text << std::oct << status.st_mode << std::dec << " inode " << status.st_ino << " device "
       << status.st_rdev;
  if (S_ISREG(status.st_mode)) {
    text << " holding " << ReadAll(entry);
  } else if (S_ISLNK(status.st_mode)) {
    text << " to " << fs::read_symlink(entry).string();
  }
  return text.str();
}

std::map<std::string, std::string> Identities(const fs::path& folder) {
  std::map<std::string, std::string> identities;
  for (const auto& entry : fs::directory_iterator(folder)) {
    identities[entry.path().filename().string()] = Identity(entry.path());
  }
  return identities;
}

// Each maker puts something at `at`, with whatever it needs elsewhere in
// `aside`; it gives the reason when this system cannot make it.
using Maker = std::function<std::string(const fs::path& at, const fs::path& aside)>;

std::string MakeFifo(const fs::path& at, const fs::path&) {
  return mkfifo(at.c_str(), kFifoMode) == 0 ? "" : "cannot make a FIFO";
}

std::string MakeDeviceCopy(const fs::path& at, const fs::path&) {
  const dev_t null_device = makedev(kNullDeviceMajor, kNullDeviceMinor);
  return mknod(at.c_str(), S_IFCHR | kFifoMode, null_device) == 0
             ? ""
             : "making a device node needs privileges";
}

std::string MakeSocket(const fs::path& at, const fs::path&) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (at.string().size() >= sizeof address.sun_path) {
    return "the scratch path is too long for a socket";
  }
  std::strcpy(address.sun_path, at.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) {
    close(fd);  // the socket's entry stays
  }
  return bound ? "" : "cannot bind a socket";
}

std::string MakeReadOnlyFile(const fs::path& at, const fs::path&) {
  WriteAll(at, "old picture");
  return chmod(at.c_str(), kReadOnlyMode) == 0 ? "" : "cannot make the file read-only";
}

// A writable file, with a second name aside: that name keeps the old bytes
// only when the picture is renamed into place rather than written over them.
std::string MakeWritableFile(const fs::path& at, const fs::path& aside) {
  WriteAll(at, "old picture");
  fs::create_hard_link(at, aside / "second-name");
  return "";
}

std::string MakeNothing(const fs::path&, const fs::path&) {
  return "";
}

// A link at `at` to what `make` puts aside.
Maker LinkTo(Maker make) {
  return [make](const fs::path& at, const fs::path& aside) {
    const fs::path target = aside / "target";
    std::string problem = make(target, aside);
    if (problem.empty()) {
      fs::create_symlink(target, at);
    }
    return problem;
  };
}

// Where the picture goes.
enum class Landing {
  kNowhere,       // the save is refused and changes nothing
  kAtThePath,     // a regular file takes the path's name
  kAtTheLinksEnd  // the link stays; "target" beside it is replaced or made
};

struct ExistingEntryCase {
  const char* name;
  Maker make;
  Status status;
  Landing landing;
};

std::ostream& operator<<(std::ostream& out, const ExistingEntryCase& c) {
  return out << c.name;
}

class ExistingEntryTest : public SaveFileTest,
                          public testing::WithParamInterface<ExistingEntryCase> {};

TEST_P(ExistingEntryTest, GivesWayOnlyWhenAFileMay) {
  ScratchDir out;
  ScratchDir aside;
  const fs::path target = out / "picture.jpg";
  const std::string problem = GetParam().make(target, aside.path());
  if (!problem.empty()) {
    GTEST_SKIP() << problem;
  }
  const std::string before = Identity(target);
  auto aside_expected = Identities(aside.path());

  EXPECT_EQ(Save(target, JpegEncoder()), GetParam().status);

  EXPECT_EQ(out.Entries(), std::vector<std::string>{"picture.jpg"}) << "something was left";
  fs::path picture;
  switch (GetParam().landing) {
    case Landing::kNowhere:
      EXPECT_EQ(Identity(target), before);
      break;
    case Landing::kAtThePath:
      picture = target;
      break;
    case Landing::kAtTheLinksEnd:
      EXPECT_EQ(Identity(target), before) << "the link was replaced";
      picture = aside / "target";
      aside_expected.erase("target");
      break;
  }
  auto aside_after = Identities(aside.path());
  if (!picture.empty()) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture)));
    const std::optional<RgbImage> written = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->width, 24);
    aside_after.erase("target");
  }
  // Another name of a replaced file keeps the old bytes: the picture took
  // the file's place by a rename rather than being written over it.
  EXPECT_EQ(aside_after, aside_expected) << "more than the link's end changed";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExistingEntryTest,
    testing::Values(
        ExistingEntryCase{"FifoWithoutAReader", MakeFifo, Win32Error, Landing::kNowhere},
        ExistingEntryCase{"CopyOfDevNull", MakeDeviceCopy, AccessDenied, Landing::kNowhere},
        ExistingEntryCase{"Socket", MakeSocket, AccessDenied, Landing::kNowhere},
        ExistingEntryCase{"ReadOnlyFile", MakeReadOnlyFile, AccessDenied, Landing::kNowhere},
        ExistingEntryCase{"LinkToCopyOfDevNull", LinkTo(MakeDeviceCopy), AccessDenied,
                          Landing::kNowhere},
        ExistingEntryCase{"LinkToSocket", LinkTo(MakeSocket), AccessDenied, Landing::kNowhere},
        ExistingEntryCase{"LinkToFifoWithoutAReader", LinkTo(MakeFifo), Win32Error,
                          Landing::kNowhere},
        ExistingEntryCase{"LinkToReadOnlyFile", LinkTo(MakeReadOnlyFile), AccessDenied,
                          Landing::kNowhere},
        ExistingEntryCase{"WritableFileByRename", MakeWritableFile, Ok, Landing::kAtThePath},
        ExistingEntryCase{"LinkToWritableFileByRename", LinkTo(MakeWritableFile), Ok,
                          Landing::kAtTheLinksEnd},
        ExistingEntryCase{"LinkToNothing", LinkTo(MakeNothing), Ok, Landing::kAtTheLinksEnd}),
    [](const testing::TestParamInfo<ExistingEntryCase>& info) { return info.param.name; });

// The check made when the save starts is made again just before the rename:
// a FIFO or a link put at the name while the picture is being written stays.
class TurnsMeanwhile : public testing::TestWithParam<const char*> {};

TEST_P(TurnsMeanwhile, IsNotReplaced) {
  ScratchDir out;
  const fs::path target = out / "picture.jpg";
  platform::gdiplus::ReplacingFile file;
  platform::UniqueFd folder(open(out.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(file.Open(std::move(folder), "picture.jpg"), Ok);
  const BYTE bytes[] = {1, 2, 3};
  ASSERT_EQ(file.Write(bytes, sizeof bytes), Ok);
  if (std::string(GetParam()) == "Fifo") {
    ASSERT_EQ(mkfifo(target.c_str(), kFifoMode), 0);
  } else {
    fs::create_symlink(out / "elsewhere.jpg", target);
  }
  const std::string before = Identity(target);

  EXPECT_EQ(file.Commit(), AccessDenied);
  EXPECT_EQ(Identity(target), before);
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"picture.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Entries, TurnsMeanwhile, testing::Values("Fifo", "Link"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A file whose mode lets its owner write, in a folder anyone may write: a
// rename would replace it, yet this process may not write it, so it stays.
TEST_F(SaveFileTest, AFileThisUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a file that another user may not write";
  }
  const fs::path folder = scratch_ / "a_folder";
  WriteAll(folder / "theirs.jpg", "old picture");
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(folder, fs::perms::all);

  const std::u16string target = WidePath(folder / "theirs.jpg");
  const CLSID encoder = JpegEncoder();
  ScratchDir elsewhere;
  const std::optional<int> status = RunInChild(
      [&] {
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
            setuid(kUnprivilegedId) != 0) {
          return kChildCannotDropPrivileges;
        }
        return static_cast<int>(
            GdipSaveImageToFile(bitmap_.get(), target.c_str(), &encoder, nullptr));
      },
      elsewhere / "output");
  ASSERT_TRUE(status.has_value());
  if (*status == kChildCannotDropPrivileges) {
    GTEST_SKIP() << "cannot switch to an unprivileged user";
  }
  EXPECT_EQ(*status, AccessDenied);
  EXPECT_EQ(ReadAll(folder / "theirs.jpg"), "old picture");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"theirs.jpg"});
}

}  // namespace
}  // namespace imaging_test
