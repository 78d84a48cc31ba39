// The built tool, started as callers start it, on input a stranger could
// hand it: files that are no video, videos cut short or damaged, headers
// that lie, files that point at other files, output paths it cannot or must
// not write, absurd times. Whatever comes, it exits 0, prints nothing, ends
// by no signal and promptly, leaves the input and every other file as they
// were, and leaves at the output path either a complete picture of the
// right frame or nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/frame_number_pattern.h"
#include "fixtures/numbered_video.h"
#include "folder_snapshot.h"
#include "hostile_corpus.h"
#include "media_test_support.h"
#include "mp4_boxes.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// For special files at the output path: the numbers of /dev/null, and the
// permissions of a FIFO or device node the test makes.
constexpr unsigned kNullDeviceMajor = 1;
constexpr unsigned kNullDeviceMinor = 3;
constexpr mode_t kSpecialFileMode = 0644;

// Far beyond what any of these small files needs: a run that takes this
// long is hung.
constexpr std::chrono::seconds kHangBound{30};

// What the output path may hold after the run.
enum class Expect {
  kNothing,              // no picture can be right
  kFrame,                // the picture showing `frame`
  kFrameOrNothing,       // if there is a picture, it shows `frame`
  kDamagedOrNothing,     // what the picture is decoded from is damaged: if there is one, it is
                         // complete and of the right size, showing whatever the decoder makes
                         // of the damage (FFmpeg flags no such frame)
  kAnyPictureOrNothing,  // the file's timing is damaged: if there is a picture, it is complete
};

// One run of the tool, made by a situation in a fresh scratch folder.
struct Invocation {
  fs::path input;   // token 0
  fs::path output;  // token 1
  std::string seconds;
  Expect expect = Expect::kNothing;
  int frame = 0;
  // Other files the input names, which the tool must not open or read.
  std::vector<fs::path> unopened;
  // ffmpeg arguments with which a reader that follows references does open
  // them: shows that the input really points at them.
  std::vector<std::string> follower;
  // Why this system cannot set the situation up; the row is then skipped.
  std::string skip;
};

// The scratch folder of one situation: inputs go in in/, the picture into out/.
class Place {
 public:
  Place() {
    fs::create_directory(in());
    fs::create_directory(out());
  }
  const fs::path& root() const { return scratch_.path(); }
  fs::path in() const { return scratch_ / "in"; }
  fs::path out() const { return scratch_ / "out"; }
  fs::path Picture() const { return out() / "picture.jpg"; }

  // A copy of the fixture in in/, so that nothing the run does can reach
  // the cache; an empty path when there is no fixture.
  fs::path Copy(const fs::path& fixture, const std::string& name) const {
    if (fixture.empty()) {
      return {};
    }
    fs::copy_file(fixture, in() / name);
    return in() / name;
  }

  // A patched copy of the fixture in in/; an empty path when the patch does
  // not apply.
  fs::path Patch(const fs::path& fixture, const std::string& name,
                 const std::function<bool(Bytes&)>& patch) const {
    std::ifstream in(fixture, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (fixture.empty() || bytes.empty() || !patch(bytes)) {
      return {};
    }
    std::ofstream(this->in() / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return this->in() / name;
  }

  fs::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(in() / name, std::ios::binary) << bytes;
    return in() / name;
  }

 private:
  ScratchDir scratch_;
};

struct Situation {
  std::string name;
  std::function<Invocation(const Place&)> make;
};

void PrintTo(const Situation& situation, std::ostream* out) {
  *out << situation.name;
}

int FrameAt(int seconds, int first_number = 0) {
  return first_number + seconds * kRate;
}

Invocation Grab(fs::path input, const Place& place, int seconds, Expect expect, int frame = 0) {
  return Invocation{
      std::move(input), place.Picture(), std::to_string(seconds), expect, frame, {}, {}, {}};
}

std::string RandomBytes(std::size_t count) {
  std::mt19937 generator(20240611);  // fixed: the same bytes on every run
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

std::string HlsPlaylist(const std::string& segment) {
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXTINF:4.0,\n" +
         segment + "\n#EXT-X-ENDLIST\n";
}

// ---------------------------------------------------------------------------
// The table.

void AddNotAVideo(std::vector<Situation>& table) {
  table.push_back({"NoSuchFile", [](const Place& p) {
                     return Grab(p.in() / "missing.mp4", p, 1, Expect::kNothing);
                   }});
  table.push_back({"EmptyFile", [](const Place& p) {
                     return Grab(p.Write("empty.mp4", ""), p, 0, Expect::kNothing);
                   }});
  table.push_back({"Directory", [](const Place& p) {
                     fs::create_directory(p.in() / "folder.mp4");
                     return Grab(p.in() / "folder.mp4", p, 0, Expect::kNothing);
                   }});
  table.push_back({"RandomBytes", [](const Place& p) {
                     return Grab(p.Write("noise.mp4", RandomBytes(64 * 1024)), p, 0,
                                 Expect::kNothing);
                   }});
  table.push_back({"TextFile", [](const Place& p) {
                     return Grab(p.Write("notes.txt", "Not a video.\nJust some lines of text.\n"),
                                 p, 0, Expect::kNothing);
                   }});
  table.push_back({"StillPng", [](const Place& p) {
                     return Grab(p.Copy(StillPng(), "still.png"), p, 0, Expect::kNothing);
                   }});
  table.push_back({"StillJpeg", [](const Place& p) {
                     return Grab(p.Copy(StillJpeg(), "still.jpg"), p, 0, Expect::kNothing);
                   }});
  table.push_back({"SoundOnly", [](const Place& p) {
                     return Grab(p.Copy(SoundOnlyM4a(), "sound.m4a"), p, 0, Expect::kNothing);
                   }});
}

// Each container cut short and damaged: cut inside the header, half way
// (at the packet shown at 2 s) and a hundredth before the end; bytes flipped
// in the header, in the packet of a frame in the GOP the picture comes from,
// and in one of a later GOP.
void AddDamagedVideos(std::vector<Situation>& table) {
  constexpr std::size_t kHeaderBytes = 200;
  constexpr std::size_t kHeaderFlipAt = 64;
  constexpr std::size_t kFlipBytes = 16;
  constexpr std::size_t kFlipIntoPacket = 8;  // past the packet's own small header
  constexpr double kHalfWaySeconds = 2.0;
  constexpr double kItsGopSeconds = 0.48;   // frame 12, before the picture at 1 s
  constexpr double kLaterGopSeconds = 3.4;  // frame 85, after the keyframe at 3.2 s
  const auto flip_packet_at = [](double seconds) {
    return [seconds](Bytes& bytes, const fs::path& source) {
      const std::optional<std::size_t> at = PacketOffsetAt(source, seconds);
      return at && FlipBytes(bytes, *at + kFlipIntoPacket, kFlipBytes);
    };
  };
  const Container containers[] = {Container::kMp4H264, Container::kMkvHevc, Container::kWebmVp9,
                                  Container::kTsMpeg2, Container::kAviMpeg4};
  for (const Container c : containers) {
    const std::string name = ContainerName(c);
    const std::string ext = ContainerExtension(c);
    const auto damaged = [c, ext](const Place& p, const std::string& what,
                                  const std::function<bool(Bytes&, const fs::path&)>& patch) {
      const fs::path source = NumberedVideo(c);
      return p.Copy(Damaged(source, what, [&](Bytes& bytes) { return patch(bytes, source); }),
                    "video" + ext);
    };
    const auto add = [&](const std::string& what,
                         std::function<bool(Bytes&, const fs::path&)> patch, int seconds,
                         Expect expect) {
      table.push_back({name + "_" + what + "_At" + std::to_string(seconds) + "s",
                       [damaged, what, patch, seconds, expect](const Place& p) {
                         return Grab(damaged(p, what, patch), p, seconds, expect, FrameAt(seconds));
                       }});
    };
    table.push_back({name + "_Intact", [c, ext](const Place& p) {
                       return Grab(p.Copy(NumberedVideo(c), "video" + ext), p, 2, Expect::kFrame,
                                   FrameAt(2));
                     }});
    add(
        "CutInHeader", [](Bytes& b, const fs::path&) { return KeepFirst(b, kHeaderBytes); }, 0,
        Expect::kNothing);
    const auto cut_half_way = [](Bytes& b, const fs::path& source) {
      const std::optional<std::size_t> at = PacketOffsetAt(source, kHalfWaySeconds);
      return at && KeepFirst(b, *at);
    };
    add("CutHalfWay", cut_half_way, 1, Expect::kFrame);
    add("CutHalfWay", cut_half_way, 3, Expect::kNothing);
    add(
        "CutJustBeforeEnd",
        [](Bytes& b, const fs::path&) { return KeepFirst(b, b.size() - b.size() / 100); }, 3,
        Expect::kFrame);
    add(
        "FlippedInHeader",
        [](Bytes& b, const fs::path&) { return FlipBytes(b, kHeaderFlipAt, kFlipBytes); }, 1,
        Expect::kAnyPictureOrNothing);
    add("FlippedInItsGop", flip_packet_at(kItsGopSeconds), 1, Expect::kDamagedOrNothing);
    add("FlippedInLaterGop", flip_packet_at(kLaterGopSeconds), 1, Expect::kFrame);
    table.push_back({name + "_FarPastTheEnd", [c, ext](const Place& p) {
                       return Grab(p.Copy(NumberedVideo(c), "video" + ext), p, 999999,
                                   Expect::kNothing);
                     }});
  }
}

// Headers that claim sizes, lengths or frame counts no real file has.
void AddLyingHeaders(std::vector<Situation>& table) {
  table.push_back({"MjpegEveryFrameClaims40000Square", [](const Place& p) {
                     const fs::path file = Damaged(NumberedMjpegAvi(), "sof-40000", [](Bytes& b) {
                       return SetEveryJpegFrameSize(b, 40000, 40000);
                     });
                     return Grab(p.Copy(file, "video.avi"), p, 0, Expect::kNothing);
                   }});
  for (const int side : {30000, 8192}) {
    // Uncompressed frames: the container alone gives their size. 8192 a side
    // is as many pixels as a picture may have, yet more than the frames hold.
    table.push_back({"RawAviClaims" + std::to_string(side) + "Square", [side](const Place& p) {
                       const fs::path file =
                           Damaged(NumberedRawAvi(), "size-" + std::to_string(side),
                                   [side](Bytes& b) { return SetAviPictureSize(b, side, side); });
                       return Grab(p.Copy(file, "video.avi"), p, 0, Expect::kNothing);
                     }});
  }
  // Where the coded stream says its own size, it is the size that counts.
  table.push_back(
      {"Mp4HeaderClaims60000Square", [](const Place& p) {
         const fs::path file = Damaged(NumberedVideo(Container::kMp4H264), "size-60000",
                                       [](Bytes& b) { return SetMp4PictureSize(b, 60000, 60000); });
         return Grab(p.Copy(file, "video.mp4"), p, 1, Expect::kFrameOrNothing, FrameAt(1));
       }});
  table.push_back({"IvfHeaderClaims65535Square", [](const Place& p) {
                     const fs::path file = Damaged(NumberedVp9Ivf(), "size-65535", [](Bytes& b) {
                       return test_fixtures::SetIvfSize(b, 65535, 65535);
                     });
                     return Grab(p.Copy(file, "video.ivf"), p, 0, Expect::kFrameOrNothing,
                                 FrameAt(0));
                   }});
  for (const int seconds : {1, 3600, 2147483647}) {
    table.push_back(
        {"Mp4LastsForever_At" + std::to_string(seconds) + "s", [seconds](const Place& p) {
           const fs::path file = Damaged(NumberedVideo(Container::kMp4H264), "durations-largest",
                                         [](Bytes& b) { return SetMp4DurationsToLargest(b); });
           return Grab(p.Copy(file, "video.mp4"), p, seconds,
                       seconds == 1 ? Expect::kFrame : Expect::kNothing, FrameAt(1));
         }});
  }
  for (const int seconds : {1, 3600}) {
    table.push_back(
        {"Mp4Claims2e31Samples_At" + std::to_string(seconds) + "s", [seconds](const Place& p) {
           const fs::path file =
               Damaged(NumberedVideo(Container::kMp4H264), "samples-2e31",
                       [](Bytes& b) { return SetMp4FirstSampleRunCount(b, 0x7FFFFFFF); });
           return Grab(p.Copy(file, "video.mp4"), p, seconds,
                       seconds == 1 ? Expect::kFrame : Expect::kNothing, FrameAt(1));
         }});
    table.push_back(
        {"AviClaims2e31Frames_At" + std::to_string(seconds) + "s", [seconds](const Place& p) {
           const fs::path file = Damaged(NumberedVideo(Container::kAviMpeg4), "frames-2e31",
                                         [](Bytes& b) { return SetAviFrameCount(b, 0x7FFFFFFF); });
           return Grab(p.Copy(file, "video.avi"), p, seconds,
                       seconds == 1 ? Expect::kFrame : Expect::kNothing, FrameAt(1));
         }});
  }
}

// Files that name another local file, itself a good video numbered from
// kReferencedFirstNumber: no picture of it may appear, and it is not even
// opened.
void AddPointersElsewhere(std::vector<Situation>& table) {
  table.push_back({"HlsPlaylist", [](const Place& p) {
                     const fs::path segment = p.Copy(
                         NumberedVideo(Container::kTsMpeg2, kReferencedFirstNumber), "segment.ts");
                     Invocation run = Grab(p.Write("list.m3u8", HlsPlaylist("segment.ts")), p, 1,
                                           Expect::kNothing);
                     run.unopened = {segment};
                     run.follower = {"-i", run.input.string(), "-frames:v", "1", "-f", "null", "-"};
                     return run;
                   }});
  table.push_back({"FfconcatScript", [](const Place& p) {
                     const fs::path clip = p.Copy(
                         NumberedVideo(Container::kMp4H264, kReferencedFirstNumber), "clip.mp4");
                     Invocation run =
                         Grab(p.Write("list.ffconcat", "ffconcat version 1.0\nfile 'clip.mp4'\n"),
                              p, 1, Expect::kNothing);
                     run.unopened = {clip};
                     run.follower = {"-i", run.input.string(), "-frames:v", "1", "-f", "null", "-"};
                     return run;
                   }});
  // The track's own samples are in the file too: a picture of them is no
  // harm, one of the other file's would be.
  table.push_back(
      {"Mp4DataReferenceAlias", [](const Place& p) {
         const fs::path inner = p.Copy(NumberedMp4IndexLast(kReferencedFirstNumber), "inner.mp4");
         const fs::path outer = p.in() / "outer.mp4";
         if (!media_test::PointDataReferenceAt(NumberedMp4IndexLast(), outer, "inner.mp4")) {
           return Invocation{};
         }
         Invocation run = Grab(outer, p, 1, Expect::kFrameOrNothing, FrameAt(1));
         run.unopened = {inner};
         run.follower = {"-enable_drefs", "1", "-i", outer.string(), "-frames:v", "1", "-f",
                         "null",          "-"};
         return run;
       }});
  // FFmpeg 5.1 follows no URL entry even when allowed to, so no reader here
  // shows this reference to be real: the row guards against a demuxer that
  // does.
  table.push_back({"Mp4DataReferenceUrl", [](const Place& p) {
                     const fs::path inner =
                         p.Copy(NumberedMp4IndexLast(kReferencedFirstNumber), "inner.mp4");
                     const std::string location = "file://" + inner.string();
                     const fs::path outer =
                         p.Patch(NumberedMp4IndexLast(), "outer.mp4",
                                 [&](Bytes& b) { return PointDataReferenceAtUrl(b, location); });
                     Invocation run = Grab(outer, p, 1, Expect::kFrameOrNothing, FrameAt(1));
                     run.unopened = {inner};
                     return run;
                   }});
}

// Output paths the tool cannot or must not write.
void AddOutputPaths(std::vector<Situation>& table) {
  const auto video = [](const Place& p) {
    return p.Copy(NumberedVideo(Container::kMp4H264), "video.mp4");
  };
  table.push_back({"OutputFolderMissing", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     run.output = p.out() / "missing" / "picture.jpg";
                     return run;
                   }});
  table.push_back({"OutputIsAFolder", [video](const Place& p) {
                     fs::create_directory(p.Picture());
                     return Grab(video(p), p, 1, Expect::kNothing);
                   }});
  table.push_back({"OutputWhereNobodyMayWrite", [video](const Place& p) {
                     // Not even a privileged user creates files in /proc.
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     run.output = "/proc/stillgrab-hostile-" + std::to_string(getpid()) + ".jpg";
                     return run;
                   }});
  table.push_back({"OutputIsTheInput", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     run.output = run.input;
                     return run;
                   }});
  table.push_back({"OutputIsALinkToTheInput", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     fs::create_symlink(run.input, run.output);
                     return run;
                   }});
  table.push_back({"OutputIsAHardLinkToTheInput", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     fs::create_hard_link(run.input, run.output);
                     return run;
                   }});
  // A FIFO without a reader gets nothing, and the run does not wait for one;
  // a device is never opened. Neither is replaced, nor is a read-only file.
  table.push_back({"OutputIsAFifo", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     if (mkfifo(run.output.c_str(), kSpecialFileMode) != 0) {
                       run.skip = "cannot make a FIFO";
                     }
                     return run;
                   }});
  table.push_back({"OutputIsACopyOfDevNull", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     if (mknod(run.output.c_str(), S_IFCHR | kSpecialFileMode,
                               makedev(kNullDeviceMajor, kNullDeviceMinor)) != 0) {
                       run.skip = "making a device node needs privileges";
                     }
                     return run;
                   }});
  table.push_back({"OutputIsReadOnly", [video](const Place& p) {
                     std::ofstream(p.Picture(), std::ios::binary) << "an old picture";
                     fs::permissions(p.Picture(), fs::perms::owner_read | fs::perms::group_read |
                                                      fs::perms::others_read);
                     return Grab(video(p), p, 1, Expect::kNothing);
                   }});
  // A link is never replaced, and what it points at is judged as if it
  // stood at the path: a device stays as it is, unopened, and so does the
  // link.
  table.push_back({"OutputIsALinkToACopyOfDevNull", [video](const Place& p) {
                     Invocation run = Grab(video(p), p, 1, Expect::kNothing);
                     const fs::path device = p.in() / "null";
                     if (mknod(device.c_str(), S_IFCHR | kSpecialFileMode,
                               makedev(kNullDeviceMajor, kNullDeviceMinor)) != 0) {
                       run.skip = "making a device node needs privileges";
                     }
                     fs::create_symlink(device, run.output);
                     return run;
                   }});
  // The other side: an old file at the output path gives way to the picture.
  table.push_back({"OutputReplacesAnOldFile", [video](const Place& p) {
                     std::ofstream(p.Picture(), std::ios::binary) << "an old picture";
                     return Grab(video(p), p, 1, Expect::kFrame, FrameAt(1));
                   }});
}

// Seek times as callers may write them; the tool reads them as C's atol
// does, wrapping modulo 2^32.
void AddSeekTimes(std::vector<Situation>& table) {
  struct Time {
    const char* name;
    const char* token;
    Expect expect;
    int frame;
  };
  const Time times[] = {
      {"Negative", "-5", Expect::kNothing, 0},
      {"LargestPositive", "2147483647", Expect::kNothing, 0},
      {"LargestNegative", "-2147483648", Expect::kNothing, 0},
      {"WrapsToMinusOne", "4294967295", Expect::kNothing, 0},
      {"WrapsToZero", "4294967296", Expect::kFrame, FrameAt(0)},
      {"WrapsToOne", "-4294967295", Expect::kFrame, FrameAt(1)},
  };
  for (const Time& time : times) {
    table.push_back({std::string("SeekTime") + time.name, [time](const Place& p) {
                       Invocation run =
                           Grab(p.Copy(NumberedVideo(Container::kMp4H264), "video.mp4"), p, 0,
                                time.expect, time.frame);
                       run.seconds = time.token;
                       return run;
                     }});
  }
}

std::vector<Situation> Situations() {
  std::vector<Situation> table;
  AddNotAVideo(table);
  AddDamagedVideos(table);
  AddLyingHeaders(table);
  AddPointersElsewhere(table);
  AddOutputPaths(table);
  AddSeekTimes(table);
  return table;
}

// ---------------------------------------------------------------------------
// The checks.

// Checks a picture the run was allowed to leave.
void CheckPicture(const Invocation& run) {
  const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(run.output);
  ASSERT_TRUE(image.has_value()) << "the picture is not a complete JPEG";
  if (run.expect == Expect::kAnyPictureOrNothing) {
    return;
  }
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);
  if (run.expect == Expect::kDamagedOrNothing) {
    return;
  }
  EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
            std::optional<int>(run.frame))
      << "the picture shows another frame";
}

class HostileInput : public testing::TestWithParam<Situation> {};

TEST_P(HostileInput, LeavesACompleteRightPictureOrNothing) {
  const Place place;
  const Invocation run = GetParam().make(place);
  if (!run.skip.empty()) {
    GTEST_SKIP() << run.skip;
  }
  ASSERT_FALSE(run.input.empty()) << "the hostile file could not be made";

  // Taken first: reading the folder's files would count as opening them.
  const FolderSnapshot before = TakeSnapshot(place.root());
  const std::string output_before = DescribeEntry(run.output);
  std::vector<std::unique_ptr<media_test::FileOpenWatch>> watches;
  for (const fs::path& file : run.unopened) {
    if (!run.follower.empty()) {
      media_test::FileOpenWatch follower_watch(file);
      ASSERT_TRUE(follower_watch.watching());
      test_support::RunFfmpeg(run.follower);
      ASSERT_TRUE(follower_watch.Touched()) << "the input does not really point at " << file;
    }
    watches.push_back(std::make_unique<media_test::FileOpenWatch>(file));
    ASSERT_TRUE(watches.back()->watching());
  }

  test_support::RunLimits limits;
  limits.timeout = kHangBound;
  const test_support::RunResult result =
      test_support::RunAsCaller(test_support::StillgrabBinary(),
                                {run.input.string(), run.output.string(), run.seconds}, limits);

  EXPECT_FALSE(result.timed_out) << "still running after " << kHangBound.count() << " s";
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  for (std::size_t i = 0; i < watches.size(); ++i) {
    EXPECT_FALSE(watches[i]->Touched()) << run.unopened[i] << " was opened";
  }

  // A new picture is the only change allowed anywhere.
  const bool picture_allowed = run.expect != Expect::kNothing;
  const std::string output_after = DescribeEntry(run.output);
  const bool new_picture = output_after != output_before && picture_allowed;
  FolderSnapshot after = TakeSnapshot(place.root());
  FolderSnapshot expected = before;
  if (new_picture && run.output.parent_path() == place.out()) {
    expected[run.output.lexically_relative(place.root()).string()] = output_after;
  }
  EXPECT_EQ(after, expected) << "files other than a new picture changed";
  if (!picture_allowed) {
    EXPECT_EQ(output_after, output_before) << "a picture where none can be right";
  }
  if (run.expect == Expect::kFrame) {
    EXPECT_TRUE(new_picture) << "no picture, though the file holds the frame";
  }
  if (new_picture) {
    CheckPicture(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Situations, HostileInput, testing::ValuesIn(Situations()),
                         [](const testing::TestParamInfo<Situation>& info) {
                           return info.param.name;
                         });

// Without this, a hung run would hang the test instead of failing it.
TEST(HangBound, EndsARunThatDoesNotEnd) {
  test_support::RunLimits limits;
  limits.timeout = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  const test_support::RunResult result =
      test_support::RunAsCaller("/bin/sleep", {"sleep", "60"}, limits);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound);
}

}  // namespace
}  // namespace hostile_test
