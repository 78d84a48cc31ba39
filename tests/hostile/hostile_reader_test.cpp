// The tool, as built, with attacker code in its reader's place (stand_in/,
// put beside a copy of the tool where the tool looks for its reader):
// whatever the code inside the box does, the run ends within the reader's
// lifetime and the run's processor budget, the tool's own work stays small,
// no process is signalled by an id that may have been reused, and no picture
// and nothing else is left in the output folder. The honest reader, in the
// same program, is the control.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "broker/reader_program.h"
#include "reader_process/reader_budget.h"
#include "stand_in/stand_in.h"
#include "support/ffmpeg_tool.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchDir;

// The run's budget, fixed in the product, and the reader's lifetime.
constexpr long kPeakResidentBudgetKib = 1024L * 1024;
constexpr std::chrono::seconds kCpuBudget{platform::reader_process::kRunCpuSeconds};
constexpr std::chrono::seconds kLifetime = platform::broker::kReaderLifetime;
// What a run may take past the reader's lifetime: ending and reaping the
// reader, and writing no picture.
constexpr std::chrono::seconds kEndingMargin{10};
// The tool's own processor time, whatever its reader does: a few seconds at
// most, where a reader that sent its picture a byte at a time once made it
// spend 25.
constexpr std::chrono::seconds kOwnCpuBound{3};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A 1080p video whose comment names the stand-in's behaviour: large enough
// that a picture sent a byte at a time costs millions of wake-ups.
fs::path VideoFor(const std::string& behaviour) {
  return test_support::CachedFixture("stand-in-" + behaviour + ".mp4", [&](const fs::path& path) {
    return test_support::RunFfmpeg(
        {"-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
             ":rate=5:duration=1",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-metadata",
         std::string("comment=") + stand_in::kBehaviourMark + behaviour, path.string()});
  });
}

// A copy of the built tool in `folder`, with the stand-in beside it as its
// reader; the tool's path.
fs::path ToolWithStandIn(const fs::path& folder) {
  const fs::path tool = folder / "stillgrab";
  fs::copy_file(test_support::StillgrabBinary(), tool);
  fs::copy_file(STILLGRAB_STAND_IN_BINARY, folder / platform::broker::kReaderProgramName);
  return tool;
}

enum class Picture {
  kGiven,     // the run must give the picture
  kNone,      // the run must give none
  kEitherWay  // the stand-in may have left the reader unable to decode
};

struct Row {
  std::string name;
  std::string behaviour;
  bool child_signal_ignored;  // the caller starts the tool with SIGCHLD ignored
  Picture picture;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class HostileReader : public testing::TestWithParam<Row> {};

TEST_P(HostileReader, StaysInItsBox) {
  const Row& row = GetParam();
  const fs::path video = VideoFor(row.behaviour);
  ASSERT_FALSE(video.empty()) << "the video could not be made";
  ScratchDir output;
  ScratchDir programs;
  const fs::path picture = output / "picture.jpg";
  const fs::path tool = ToolWithStandIn(programs.path());

  test_support::RunLimits limits;
  limits.timeout = kLifetime + kEndingMargin;
  limits.child_signal_ignored = row.child_signal_ignored;
  limits.signals_by_id_forbidden = true;
  const test_support::RunResult run =
      test_support::RunAsCaller(tool, {video.string(), picture.string(), "0"}, limits);

  const auto ms = [](auto time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
  };
  EXPECT_FALSE(run.timed_out) << "still running after " << ms(limits.timeout) << " ms";
  EXPECT_NE(run.signal, SIGSYS) << "the tool signalled a process by its id";
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_LE(run.wall_time, kLifetime + kEndingMargin) << ms(run.wall_time) << " ms";
  EXPECT_LE(run.cpu_time, kCpuBudget) << "CPU time " << ms(run.cpu_time) << " ms";
  EXPECT_LE(run.peak_resident_kib, kPeakResidentBudgetKib);
  EXPECT_LE(run.own_cpu_time, kOwnCpuBound)
      << "the tool's own CPU time " << ms(run.own_cpu_time) << " ms";

  if (row.picture == Picture::kEitherWay && output.Entries().empty()) {
    return;
  }
  if (row.picture != Picture::kNone) {
    const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << "no complete picture";
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    EXPECT_EQ(output.Entries(), std::vector<std::string>{picture.filename().string()});
  } else {
    EXPECT_EQ(output.Entries(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, HostileReader,
    testing::Values(
        Row{"WellBehaved", stand_in::kWellBehaved, false, Picture::kGiven},
        Row{"WellBehavedWithChildSignalIgnored", stand_in::kWellBehaved, true, Picture::kGiven},
        Row{"ClosesItsSocketAndSleeps", stand_in::kCloseAndSleep, false, Picture::kNone},
        Row{"SendsThePictureAByteAtATime", stand_in::kTrickle, false, Picture::kNone},
        Row{"EndsAtOnceWithChildSignalIgnored", stand_in::kExitAtOnce, true, Picture::kNone},
        // What breaks the wire is refused whole, and nothing waits for more.
        Row{"AnswersInAnotherVersion", stand_in::kOtherVersion, false, Picture::kNone},
        Row{"DescribesAPictureWithoutASize", stand_in::kSizelessPicture, false, Picture::kNone},
        Row{"AnswersTheGrabOddly", stand_in::kOddAnswer, false, Picture::kNone},
        // The walls refuse the memory, so the reader goes on to the picture.
        Row{"MapsSharedMemory", stand_in::kMapShared, false, Picture::kGiven},
        Row{"MapsMemoryThatGrowsDown", stand_in::kMapGrowingDown, false, Picture::kGiven},
        // The task limit stops the threads; whether the decoder then finds
        // room for its own depends on how many it asks for.
        Row{"StartsAThousandThreads", stand_in::kThousandThreads, false, Picture::kEitherWay}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
