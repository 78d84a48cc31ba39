// README.md's GNU parallel recipe for a batch on one machine, run as
// written over small videos of several kinds with files that give no
// picture among them, and a video whose name holds a line feed: interrupted,
// then resumed, it finishes the batch without doing any finished job again,
// and its report holds one answer a video.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch_recipe.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using batch_recipe::BatchFile;
using batch_recipe::JobsInLog;
using batch_recipe::Lines;
using batch_recipe::LoggedJob;
using batch_recipe::Names;
using batch_recipe::NulSeparated;
using batch_recipe::ReadText;
using batch_recipe::RunBlock;
using batch_recipe::Source;
using batch_recipe::With;
using test_support::RunResult;
using test_support::ScratchDir;

constexpr int kBox = 320;  // the recipe's --size 320x320
// Jobs done before the batch is interrupted.
constexpr std::size_t kDoneBeforeInterruption = 5;

// Several containers and codecs, sizes that fit or not, non-square pixels, a
// clip shorter than a second, a text file and a sound file.
const std::vector<BatchFile>& Batch() {
  static const std::vector<BatchFile> batch = {
      {"a-h264.mp4", With(Source("320x240", "2"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 320, 240},
      {"b-vp8.webm", With(Source("176x144", "2"), {"-c:v", "libvpx", "-b:v", "200k"}), "written",
       176, 144},
      {"c-mpeg4.mkv", With(Source("640x360", "2"), {"-c:v", "mpeg4"}), "written", 320, 180},
      {"d-mjpeg.mov", With(Source("128x96", "2"), {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}),
       "written", 128, 96},
      {"e-wide-pixels.mp4",
       With(Source("200x100", "2"), {"-vf", "setsar=2", "-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 320, 80},
      {"f-mpeg2.mkv", With(Source("352x288", "2"), {"-c:v", "mpeg2video"}), "written", 320, 262},
      {"g-notes.mp4", {}, "not-a-video", 0, 0},
      {"h-tall.mp4", With(Source("120x400", "2"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 96, 320},
      {"i-sound.mkv",
       {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac"},
       "no-video-stream",
       0,
       0},
      {"j-short.mp4", With(Source("160x120", "0.4"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 160, 120},
      // Split at its line feed, this would be two jobs for two files that do
      // not exist.
      {"k-two\nlines.mp4", With(Source("176x144", "2"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 176, 144},
  };
  return batch;
}

// Runs a README block as a terminal runs a command, in a process group of
// its own, and sends the group SIGINT, as Ctrl-C does, once the log holds
// `finished` jobs. Whether the block was still running then.
bool RunBlockUntilInterrupted(const fs::path& folder, const std::string& block, const fs::path& log,
                              std::size_t finished) {
  const fs::path script = batch_recipe::WriteBlockScript(folder, block);
  const pid_t pid = batch_recipe::StartInGroup(script, "/dev/null", "/dev/null");
  if (pid < 0) {
    ADD_FAILURE() << "bash could not be started";
    return false;
  }
  // Bounded, so a batch that never logs fails the test instead of hanging it.
  constexpr auto kPoll = std::chrono::milliseconds(20);
  constexpr int kMostPolls = 3000;
  bool running = true;
  for (int poll = 0; poll < kMostPolls; ++poll) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      running = false;
      break;
    }
    if (fs::exists(log) && Lines(ReadText(log)).size() > finished) {  // the header too
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (running) {
    kill(-pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  fs::remove(script);
  return running;
}

struct Stamp {
  ino_t inode = 0;
  long long modified_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    return {};
  }
  return {info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

std::map<std::string, Stamp> StampsOfPictures(const fs::path& thumbs) {
  std::map<std::string, Stamp> stamps;
  for (const auto& entry : fs::directory_iterator(thumbs)) {
    stamps[entry.path().filename().string()] = StampOf(entry.path());
  }
  return stamps;
}

class BatchRecipeTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_ / "videos");
    for (const BatchFile& file : Batch()) {
      ASSERT_TRUE(batch_recipe::PlaceBatchFile(scratch_ / "videos", file));
    }
    // Not a video by its name: the list leaves it out.
    std::ofstream(scratch_ / "videos" / "readme.txt") << "a note beside the videos\n";
    blocks_ = batch_recipe::RecipeBlocks();
    ASSERT_GE(blocks_.size(), 2u) << "README.md's batch section lost its list and batch blocks";
  }

  ScratchDir scratch_;
  std::vector<std::string> blocks_;
};

TEST_F(BatchRecipeTest, ResumedBatchFinishesWithoutRedoingFinishedJobs) {
  const RunResult listed = RunBlock(scratch_.path(), blocks_[0]);
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  const std::string list = ReadText(scratch_ / "batch.txt");
  const std::vector<std::string> videos = Names(list);
  ASSERT_EQ(videos.size(), Batch().size()) << list;

  // The batch as far as an interruption let it go: the log holds the jobs
  // that finished, in the list's order, and nothing of the rest.
  std::ofstream(scratch_ / "batch.txt", std::ios::trunc | std::ios::binary)
      << NulSeparated({videos.begin(), videos.begin() + kDoneBeforeInterruption});
  const RunResult first = RunBlock(scratch_.path(), blocks_[1]);
  EXPECT_EQ(first.err.find("citation"), std::string::npos) << first.err;
  ASSERT_EQ(JobsInLog(scratch_ / "batch.log").size(), kDoneBeforeInterruption) << first.err;
  const std::map<std::string, Stamp> before = StampsOfPictures(scratch_ / "thumbs");
  ASSERT_FALSE(before.empty());

  // The same command again, over the whole list.
  std::ofstream(scratch_ / "batch.txt", std::ios::trunc | std::ios::binary) << list;
  const RunResult resumed = RunBlock(scratch_.path(), blocks_[1]);
  EXPECT_EQ(resumed.signal, 0);

  const std::map<int, LoggedJob> jobs = JobsInLog(scratch_ / "batch.log");
  ASSERT_EQ(jobs.size(), Batch().size()) << ReadText(scratch_ / "batch.log");
  for (const auto& [name, stamp] : before) {
    EXPECT_EQ(StampOf(scratch_ / "thumbs" / name), stamp) << name << " was made again";
  }

  // One answer a video, with its reason; a picture of the fitted size for
  // each that gives one, and nothing for the others.
  const std::vector<std::string> report = Lines(ReadText(scratch_ / "report.jsonl"));
  ASSERT_EQ(report.size(), Batch().size()) << ReadText(scratch_ / "report.jsonl");
  std::map<std::string, nlohmann::json> answers;
  for (const std::string& line : report) {
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    const std::string name = fs::path(answer["video"].get<std::string>()).filename().string();
    EXPECT_EQ(answers.count(name), 0u) << name << " is in the report twice";
    answers[name] = answer;
  }
  for (std::size_t seq = 1; seq <= videos.size(); ++seq) {
    const std::string name = fs::path(videos[seq - 1]).filename().string();
    const auto file = std::find_if(Batch().begin(), Batch().end(),
                                   [&](const BatchFile& f) { return name == f.name; });
    ASSERT_NE(file, Batch().end()) << name;
    ASSERT_EQ(answers.count(name), 1u) << name << " has no answer";
    const nlohmann::json& answer = answers[name];
    EXPECT_EQ(answer["status"], file->status) << name;
    const bool written = std::string(file->status) == "written";
    EXPECT_EQ(jobs.at(static_cast<int>(seq)).exit_value, written ? 0 : 1) << name;
    const fs::path picture = scratch_ / "thumbs" / (fs::path(name).stem().string() + ".jpg");
    if (!written) {
      EXPECT_FALSE(fs::exists(picture)) << name;
      continue;
    }
    const auto image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << "no whole JPEG for " << name;
    EXPECT_EQ(image->width, file->width) << name;
    EXPECT_EQ(image->height, file->height) << name;
    EXPECT_LE(std::max(image->width, image->height), kBox) << name;
    EXPECT_EQ(answer["width"], image->width) << name;
    EXPECT_EQ(answer["height"], image->height) << name;
  }

  // Once the batch is done, the command does nothing more.
  const std::string log = ReadText(scratch_ / "batch.log");
  const std::map<std::string, Stamp> done = StampsOfPictures(scratch_ / "thumbs");
  const RunResult again = RunBlock(scratch_.path(), blocks_[1]);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(ReadText(scratch_ / "batch.log"), log);
  EXPECT_EQ(Lines(ReadText(scratch_ / "report.jsonl")).size(), Batch().size());
  EXPECT_EQ(StampsOfPictures(scratch_ / "thumbs"), done);
}

// Ctrl-C in the middle of the batch, then the same command: the jobs the
// log holds are not done again, the others are, and no half-made picture or
// temporary file is left by the jobs Ctrl-C stopped.
TEST_F(BatchRecipeTest, CtrlCThenTheSameCommandFinishesTheBatch) {
  const RunResult listed = RunBlock(scratch_.path(), blocks_[0]);
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  const std::vector<std::string> videos = Names(ReadText(scratch_ / "batch.txt"));
  ASSERT_EQ(videos.size(), Batch().size());
  const fs::path log = scratch_ / "batch.log";

  ASSERT_TRUE(RunBlockUntilInterrupted(scratch_.path(), blocks_[1], log, 3))
      << "the batch ended before it could be interrupted";
  const std::map<int, LoggedJob> finished = JobsInLog(log);
  ASSERT_LT(finished.size(), Batch().size());
  const std::map<std::string, Stamp> before = StampsOfPictures(scratch_ / "thumbs");
  for (const auto& [name, stamp] : before) {
    EXPECT_EQ(fs::path(name).extension(), ".jpg") << "left behind: " << name;
    EXPECT_TRUE(test_support::ReadJpegFile(scratch_ / "thumbs" / name).has_value()) << name;
  }

  RunBlock(scratch_.path(), blocks_[1]);

  const std::map<int, LoggedJob> jobs = JobsInLog(log);
  EXPECT_EQ(jobs.size(), Batch().size()) << ReadText(log);
  std::map<std::string, int> answers;
  for (const std::string& line : Lines(ReadText(scratch_ / "report.jsonl"))) {
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    ++answers[fs::path(answer["video"].get<std::string>()).filename().string()];
  }
  for (std::size_t seq = 1; seq <= videos.size(); ++seq) {
    const std::string name = fs::path(videos[seq - 1]).filename().string();
    const fs::path picture = scratch_ / "thumbs" / (fs::path(name).stem().string() + ".jpg");
    EXPECT_GE(answers[name], 1) << name << " has no answer";
    if (finished.count(static_cast<int>(seq)) == 0) {
      continue;
    }
    // Finished before Ctrl-C: answered once, its picture not made again.
    EXPECT_EQ(answers[name], 1) << name;
    if (before.count(picture.filename().string()) != 0) {
      EXPECT_EQ(StampOf(picture), before.at(picture.filename().string())) << name;
    }
  }
  for (const auto& entry : fs::directory_iterator(scratch_ / "thumbs")) {
    EXPECT_EQ(entry.path().extension(), ".jpg") << "left behind: " << entry.path();
  }
}

}  // namespace
