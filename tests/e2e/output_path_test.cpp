// What the output path names, through the built stillgrab started as callers
// start it (token 0 the video): a symbolic link there is never replaced but
// followed to what it points at. A regular file or nothing there takes the
// picture in its own folder; a FIFO or pipe gets the picture written
// through it; anything else is left as it was. Another user's link planted
// in a sticky folder anyone may write is not followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunAsCaller;
using test_support::RunLimits;
using test_support::RunResult;
using test_support::ScratchDir;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Far beyond what a run on this small video takes: a run still going then
// waits on a FIFO, and the test fails instead of hanging.
constexpr std::chrono::seconds kHangBound{60};
constexpr auto kReaderPoll = std::chrono::milliseconds(10);
// The numbers of /dev/null, for a copy of it that the test owns.
constexpr unsigned kNullDeviceMajor = 1;
constexpr unsigned kNullDeviceMinor = 3;
constexpr mode_t kFifoMode = 0666;
// The kernel follows at most this many links in a row.
constexpr int kMaxLinks = 40;
// Users no file of the machine belongs to: one plants links, the other
// runs the tool.
constexpr uid_t kPlanter = 4321;
constexpr uid_t kCaller = 65534;  // nobody

const char kOldBytes[] = "an older file";

// Noise, so that its picture (about 125 KB) is larger than a pipe holds
// (64 KiB): writing it through a pipe waits for the reader.
const fs::path& NoisyVideo() {
  static const fs::path video =
      test_support::CachedFixture("output-path-noise.mp4", [](const fs::path& path) {
        return test_support::RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=5:duration=2", "-vf",
             "noise=alls=80:allf=t", "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
      });
  return video;
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Whether the bytes are a whole JPEG of the video's picture.
::testing::AssertionResult IsThePicture(const std::string& bytes) {
  ScratchDir scratch;
  WriteAll(scratch / "picture.jpg", bytes);
  const auto image = test_support::ReadJpegFile(scratch / "picture.jpg");
  if (!image) {
    return ::testing::AssertionFailure() << "not a whole JPEG (" << bytes.size() << " bytes)";
  }
  if (image->width != kWidth || image->height != kHeight) {
    return ::testing::AssertionFailure() << image->width << "x" << image->height;
  }
  return ::testing::AssertionSuccess();
}

// An entry as the file system has it, without opening it (it may be a FIFO
// or a device): its kind, owner, permissions, identity and, for a regular
// file, its bytes; for a link, where it points.
std::string Identity(const fs::path& entry) {
  struct stat status {};
  if (lstat(entry.c_str(), &status) != 0) {
    return "nothing";
  }
  std::ostringstream text;
  text << std::oct << status.st_mode << std::dec << " owner " << status.st_uid << " inode "
       << status.st_ino << " device " << status.st_rdev;
  if (S_ISREG(status.st_mode)) {
    text << " holding " << test_support::ReadFileBytes(entry);
  } else if (S_ISLNK(status.st_mode)) {
    text << " to " << fs::read_symlink(entry).string();
  }
  return text.str();
}

// Every entry under the folder, by path.
std::map<std::string, std::string> Identities(const fs::path& root) {
  std::map<std::string, std::string> identities;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    identities[entry.path().string()] = Identity(entry.path());
  }
  return identities;
}

RunResult RunStillgrab(const fs::path& video, const fs::path& output,
                       std::optional<uid_t> user = std::nullopt) {
  RunLimits limits;
  limits.timeout = kHangBound;
  limits.user = user;
  return RunAsCaller(test_support::StillgrabBinary(), {video.string(), output.string(), "1"},
                     limits);
}

void ExpectQuietRun(const RunResult& run) {
  EXPECT_FALSE(run.timed_out) << "still running after " << kHangBound.count() << " s";
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
}

// Takes what comes out of the read end of a FIFO or pipe while the tool
// runs, as a reader at the other end would.
class PipeReader {
 public:
  // `fd` is the read end, non-blocking; the reader owns it.
  explicit PipeReader(int fd) : fd_(fd), thread_([this] { Read(); }) {}
  ~PipeReader() { Finish(); }

  // Once every writer has ended: all that came through.
  const std::string& Finish() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      close(fd_);
    }
    return bytes_;
  }

 private:
  void Read() {
    char buffer[4096];
    for (;;) {
      // One more read once the writers have ended, so nothing is missed.
      const bool last = done_;
      ssize_t got = 0;
      while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
        bytes_.append(buffer, static_cast<std::size_t>(got));
      }
      if (last) {
        return;
      }
      if (got == 0) {
        // No writer (yet, or any more): a FIFO then reads as ended at once.
        std::this_thread::sleep_for(kReaderPoll);
      } else {
        pollfd watched{fd_, POLLIN, 0};
        poll(&watched, 1, static_cast<int>(kReaderPoll.count()));
      }
    }
  }

  int fd_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  std::thread thread_;
};

// A reader of the FIFO at `fifo`, there before the tool starts.
std::unique_ptr<PipeReader> ReadFifo(const fs::path& fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  return fd < 0 ? nullptr : std::make_unique<PipeReader>(fd);
}

// ---------------------------------------------------------------------------
// What a link, or the path itself, leads to. The picture goes where the
// links end, replacing a file in its own folder; everything else stays.

// One case's scratch folder: the output path is out/picture.jpg, and what
// links there lead to is in aside/.
struct Place {
  ScratchDir scratch;
  fs::path out = scratch / "out";
  fs::path aside = scratch / "aside";
  fs::path output = out / "picture.jpg";
  Place() {
    fs::create_directory(out);
    fs::create_directory(aside);
  }
};

struct Layout {
  // Where the picture must end up, as a regular file; none when nothing may
  // change.
  std::optional<fs::path> picture;
  fs::path video;    // token 0; the cached video when empty
  std::string skip;  // why this system cannot set the case up
};

Layout PictureAt(const fs::path& file) {
  return {file, {}, {}};
}
Layout NoPicture() {
  return {};
}
Layout Skip(const std::string& reason) {
  return {{}, {}, reason};
}

using Maker = std::function<Layout(const Place&)>;

struct EntryCase {
  const char* name;
  Maker make;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
  *out << c.name;
}

// A file in aside/ with a second name beside it: the second name keeps the
// old bytes only when the picture took the file's place by a rename, in
// that folder, rather than being written over it.
fs::path OldFileAside(const Place& p) {
  const fs::path file = p.aside / "old.jpg";
  WriteAll(file, kOldBytes);
  fs::create_hard_link(file, p.aside / "second-name");
  return file;
}

// A chain of `links` links in aside/ that ends at `target`; returns its
// first link.
fs::path ChainTo(const fs::path& folder, int links, const fs::path& target) {
  fs::path next = target;
  for (int i = links; i > 0; --i) {
    const fs::path link = folder / ("hop" + std::to_string(i));
    fs::create_symlink(next, link);
    next = link;
  }
  return next;
}

std::vector<EntryCase> EntryCases() {
  std::vector<EntryCase> cases;
  cases.push_back({"LinkToAFile", [](const Place& p) {
                     const fs::path file = OldFileAside(p);
                     fs::create_symlink(file, p.output);
                     return PictureAt(file);
                   }});
  cases.push_back({"LinkToNothing", [](const Place& p) {
                     fs::create_symlink(p.aside / "new.jpg", p.output);
                     return PictureAt(p.aside / "new.jpg");
                   }});
  // Each relative link is read from its own folder: "old.jpg" in aside/,
  // not in out/ nor in the tool's working folder.
  cases.push_back({"RelativeLinks", [](const Place& p) {
                     const fs::path file = OldFileAside(p);
                     fs::create_symlink("old.jpg", p.aside / "hop");
                     fs::create_symlink("../aside/hop", p.output);
                     return PictureAt(file);
                   }});
  cases.push_back({"AsManyLinksAsTheKernelFollows", [](const Place& p) {
                     const fs::path file = OldFileAside(p);
                     fs::create_symlink(ChainTo(p.aside, kMaxLinks - 1, file), p.output);
                     return PictureAt(file);
                   }});
  cases.push_back({"OneLinkMoreThanTheKernelFollows", [](const Place& p) {
                     const fs::path file = OldFileAside(p);
                     fs::create_symlink(ChainTo(p.aside, kMaxLinks, file), p.output);
                     return NoPicture();
                   }});
  cases.push_back({"LinkToAReadOnlyFile", [](const Place& p) {
                     const fs::path file = OldFileAside(p);
                     fs::permissions(file, fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
                     fs::create_symlink(file, p.output);
                     return NoPicture();
                   }});
  cases.push_back({"LinkToAFolder", [](const Place& p) {
                     fs::create_symlink(p.aside, p.output);
                     return NoPicture();
                   }});
  cases.push_back({"LinkToASocket", [](const Place& p) {
                     const fs::path socket_path = p.aside / "socket";
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     if (socket_path.string().size() >= sizeof address.sun_path) {
                       return Skip("the scratch path is too long for a socket");
                     }
                     std::strcpy(address.sun_path, socket_path.c_str());
                     const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                     const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                        sizeof address) == 0;
                     if (fd >= 0) {
                       close(fd);  // the socket's entry stays
                     }
                     fs::create_symlink(socket_path, p.output);
                     return bound ? NoPicture() : Skip("cannot bind a socket");
                   }});
  // The shape of a link to /dev/null, on a copy of it that the test made:
  // the copy is neither replaced nor written through.
  cases.push_back({"LinkToACopyOfDevNull", [](const Place& p) {
                     const fs::path device = p.aside / "null";
                     if (mknod(device.c_str(), S_IFCHR | 0666,
                               makedev(kNullDeviceMajor, kNullDeviceMinor)) != 0) {
                       return Skip("making a device node needs privileges");
                     }
                     fs::create_symlink(device, p.output);
                     return NoPicture();
                   }});
  cases.push_back({"LinkToAFifoWithoutAReader", [](const Place& p) {
                     if (mkfifo((p.aside / "fifo").c_str(), kFifoMode) != 0) {
                       return Skip("cannot make a FIFO");
                     }
                     fs::create_symlink(p.aside / "fifo", p.output);
                     return NoPicture();
                   }});
  cases.push_back({"FifoWithoutAReader", [](const Place& p) {
                     if (mkfifo(p.output.c_str(), kFifoMode) != 0) {
                       return Skip("cannot make a FIFO");
                     }
                     return NoPicture();
                   }});
  // The video under another name, reached through two links.
  cases.push_back({"LinksToTheVideo", [](const Place& p) {
                     const fs::path video = p.aside / "video.mp4";
                     fs::copy_file(NoisyVideo(), video);
                     fs::create_hard_link(video, p.aside / "another-name.mp4");
                     fs::create_symlink(p.aside / "another-name.mp4", p.aside / "hop");
                     fs::create_symlink(p.aside / "hop", p.output);
                     Layout layout;
                     layout.video = video;
                     return layout;
                   }});
  return cases;
}

class OutputEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(OutputEntry, GetsThePictureWhereTheLinksEndOrStaysAsItWas) {
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  Layout layout = GetParam().make(place);
  if (!layout.skip.empty()) {
    GTEST_SKIP() << layout.skip;
  }
  if (layout.video.empty()) {
    layout.video = NoisyVideo();
  }
  const std::string video_before = test_support::ReadFileBytes(layout.video);
  auto expected = Identities(place.scratch.path());

  ExpectQuietRun(RunStillgrab(layout.video, place.output));

  EXPECT_EQ(test_support::ReadFileBytes(layout.video), video_before) << "the video changed";
  auto after = Identities(place.scratch.path());
  if (layout.picture) {
    const std::string key = layout.picture->string();
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(*layout.picture))) << key;
    EXPECT_TRUE(IsThePicture(test_support::ReadFileBytes(*layout.picture)));
    after.erase(key);
    expected.erase(key);
  }
  // Links, the files they lead past, other names: all as they were, and
  // nothing left behind in either folder.
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, OutputEntry, testing::ValuesIn(EntryCases()),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A FIFO with a reader, at the path or at the end of a link: the reader gets
// the whole picture, and the FIFO and the link stay.

struct FifoCase {
  const char* name;
  bool through_link;
};

void PrintTo(const FifoCase& c, std::ostream* out) {
  *out << c.name;
}

class OutputFifo : public testing::TestWithParam<FifoCase> {};

TEST_P(OutputFifo, ItsReaderGetsTheWholePicture) {
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  const fs::path fifo = GetParam().through_link ? place.aside / "fifo" : place.output;
  ASSERT_EQ(mkfifo(fifo.c_str(), kFifoMode), 0);
  if (GetParam().through_link) {
    fs::create_symlink(fifo, place.output);
  }
  const auto before = Identities(place.scratch.path());
  const std::unique_ptr<PipeReader> reader = ReadFifo(fifo);
  ASSERT_NE(reader, nullptr);

  ExpectQuietRun(RunStillgrab(NoisyVideo(), place.output));

  EXPECT_TRUE(IsThePicture(reader->Finish()));
  EXPECT_EQ(Identities(place.scratch.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Fifos, OutputFifo,
                         testing::Values(FifoCase{"AtThePath", false},
                                         FifoCase{"ThroughALink", true}),
                         [](const testing::TestParamInfo<FifoCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The shape of /dev/stdout: a link to /proc/self/fd/1, made in a scratch
// folder. The picture goes to whatever the tool's standard output is.

// Runs stillgrab with its standard output into a pipe, as `stillgrab ... |
// reader` does, and returns what came through and the wait status.
std::string RunIntoAPipe(const std::vector<std::string>& tokens, int* wait_status) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  std::vector<char*> argv = test_support::ArgumentVector(tokens);
  const std::string program = test_support::StillgrabBinary().string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(ends[1], STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  // Non-blocking, so that a run that hangs fails the test instead.
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  std::string bytes;
  {
    PipeReader reader(ends[0]);
    const auto give_up = std::chrono::steady_clock::now() + kHangBound;
    while (waitpid(pid, wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "still running after " << kHangBound.count() << " s";
        kill(pid, SIGKILL);
        waitpid(pid, wait_status, 0);
        break;
      }
      std::this_thread::sleep_for(kReaderPoll);
    }
    bytes = reader.Finish();
  }
  return bytes;
}

TEST(StandardOutputLink, UnderAPipeTheReaderGetsThePicture) {
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  fs::create_symlink("/proc/self/fd/1", place.output);
  const auto before = Identities(place.scratch.path());
  int status = 0;

  const std::string bytes =
      RunIntoAPipe({NoisyVideo().string(), place.output.string(), "1"}, &status);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(IsThePicture(bytes));
  EXPECT_EQ(Identities(place.scratch.path()), before) << "the link or its folder changed";
}

// Standard output into a file (`stillgrab ... > file`): that file, in its
// own folder, is replaced by the picture.
TEST(StandardOutputLink, IntoAFileReplacesThatFile) {
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  fs::create_symlink("/proc/self/fd/1", place.output);
  const auto before = Identities(place.scratch.path());

  const RunResult run = RunStillgrab(NoisyVideo(), place.output);

  ExpectQuietRun(run);
  // RunAsCaller reads the file its standard output went to, by its name.
  EXPECT_TRUE(IsThePicture(run.out));
  EXPECT_EQ(Identities(place.scratch.path()), before) << "the link or its folder changed";
}

// ---------------------------------------------------------------------------
// Links planted in a sticky folder anyone may write, as /tmp is: followed
// only when they belong to the user who runs the tool or to the folder's
// owner, as the kernel's protected_symlinks rule allows, whatever that
// setting is on this machine. The rule holds at every link on the way.

struct PlantedCase {
  const char* name;
  uid_t folder_owner;
  mode_t folder_mode;
  uid_t link_owner;
  std::optional<uid_t> runs_as;  // none: root
  bool followed;
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr mode_t kStickyShared = 01777;

// A folder `shared` in the scratch folder, of that owner and mode, as /tmp
// is to its users.
fs::path SharedFolder(const Place& place, uid_t owner = 0, mode_t mode = kStickyShared) {
  const fs::path shared = place.scratch / "shared";
  fs::create_directory(shared);
  EXPECT_EQ(chown(shared.c_str(), owner, owner), 0);
  EXPECT_EQ(chmod(shared.c_str(), mode), 0);
  return shared;
}

// A link at `link` to `target`, planted as `owner` planted it.
void PlantLink(const fs::path& target, const fs::path& link, uid_t owner) {
  fs::create_symlink(target, link);
  EXPECT_EQ(lchown(link.c_str(), owner, owner), 0);
}

class PlantedLink : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLink, IsFollowedOnlyWhenItsOwnerIsTrusted) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link and running as another user take root";
  }
  const PlantedCase& c = GetParam();
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  // Everyone reaches the scratch folder; the video is readable and the file
  // the link leads to writable, in a folder anyone may write, so that only
  // the link decides.
  fs::permissions(place.scratch.path(), fs::perms::all);
  fs::permissions(place.aside, fs::perms::all);
  const fs::path video = place.aside / "video.mp4";
  fs::copy_file(NoisyVideo(), video);
  fs::permissions(video, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path target = place.aside / "target.jpg";
  WriteAll(target, kOldBytes);
  fs::permissions(target, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                             fs::perms::others_exec));

  const fs::path planted = SharedFolder(place, c.folder_owner, c.folder_mode) / "picture.jpg";
  PlantLink(target, planted, c.link_owner);
  const auto before = Identities(place.scratch.path());

  ExpectQuietRun(RunStillgrab(video, planted, c.runs_as));

  auto after = Identities(place.scratch.path());
  if (c.followed) {
    EXPECT_TRUE(IsThePicture(test_support::ReadFileBytes(target)));
    after.erase(target.string());
    auto expected = before;
    expected.erase(target.string());
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, before) << "the planted link was followed or replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, PlantedLink,
    testing::Values(
        PlantedCase{"AnotherUsersLinkRunAsRoot", 0, kStickyShared, kPlanter, std::nullopt, false},
        PlantedCase{"AnotherUsersLinkRunAsAThirdUser", 0, kStickyShared, kPlanter, kCaller, false},
        PlantedCase{"TheCallersOwnLink", 0, kStickyShared, kCaller, kCaller, true},
        PlantedCase{"TheFolderOwnersLink", kPlanter, kStickyShared, kPlanter, kCaller, true},
        PlantedCase{"AnotherUsersLinkInAFolderWithoutTheStickyBit", 0, 0777, kPlanter, kCaller,
                    true},
        PlantedCase{"AnotherUsersLinkInAStickyFolderOnlyItsOwnerWrites", 0, 01755, kPlanter,
                    std::nullopt, true}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// The rule holds at each link: the caller's own link, in a folder of its
// own, that leads to another user's link planted in a shared folder.
TEST(PlantedLinkBehindATrustedOne, IsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link takes root";
  }
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  const fs::path target = place.aside / "target.jpg";
  WriteAll(target, kOldBytes);
  const fs::path planted = SharedFolder(place) / "planted";
  PlantLink(target, planted, kPlanter);
  fs::create_symlink(planted, place.output);
  const auto before = Identities(place.scratch.path());

  ExpectQuietRun(RunStillgrab(NoisyVideo(), place.output));

  EXPECT_EQ(Identities(place.scratch.path()), before);
}

// stillgrab-shot judges the place by the same rule before it reads the
// video, and says why it writes nothing.
TEST(PlantedLinkForStillgrabShot, IsRefusedWithTheReason) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link takes root";
  }
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  const fs::path target = place.aside / "target.jpg";
  WriteAll(target, kOldBytes);
  const fs::path planted = SharedFolder(place) / "picture.jpg";
  PlantLink(target, planted, kPlanter);
  const auto before = Identities(place.scratch.path());

  const RunResult run = RunAsCaller(
      test_support::ShotBinary(), {"stillgrab-shot", NoisyVideo().string(), planted.string(), "1"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "stillgrab-shot: " + planted.string() +
                         ": cannot write there: another user's link or FIFO in a shared sticky "
                         "folder\n");
  EXPECT_EQ(Identities(place.scratch.path()), before);
}

// A FIFO another user put in a shared sticky folder is not written to, even
// with a reader waiting, as the kernel's protected_fifos rule keeps a
// shell's `>` from it.
TEST(PlantedFifo, GetsNothing) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's FIFO takes root";
  }
  ASSERT_FALSE(NoisyVideo().empty());
  const Place place;
  const fs::path fifo = SharedFolder(place) / "picture.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), kFifoMode), 0);
  ASSERT_EQ(lchown(fifo.c_str(), kPlanter, kPlanter), 0);
  const std::unique_ptr<PipeReader> reader = ReadFifo(fifo);
  ASSERT_NE(reader, nullptr);
  const auto before = Identities(place.scratch.path());

  ExpectQuietRun(RunStillgrab(NoisyVideo(), fifo));

  EXPECT_EQ(reader->Finish(), "");
  EXPECT_EQ(Identities(place.scratch.path()), before);
}

}  // namespace
