// README.md's several-machine forms of the batch, run as written through a
// real sshd on the loopback that stands for the other machine: with a shared
// folder (--workdir .), and with each video copied over and its picture
// brought back (--transferfile, --return, --cleanup). Every job crosses ssh,
// so each name, the one with a line feed and the one with a shell's special
// characters among them, has to survive the remote shell and rsync whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch_recipe.h"
#include "loopback_sshd.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace {

namespace fs = std::filesystem;
using batch_recipe::BatchFile;
using batch_recipe::Lines;
using batch_recipe::LoggedJob;
using batch_recipe::ReadText;
using batch_recipe::RunBlock;
using batch_recipe::Source;
using batch_recipe::With;
using e2e_support::LoopbackSshd;
using test_support::RunResult;
using test_support::ScratchDir;

// The other machine, the only one in the list: no job runs here.
constexpr char kOtherMachine[] = "127.0.0.1";

// A picture that comes back, one that is not made (its --return has nothing
// to fetch), and names the remote shell and rsync would split or expand.
const std::vector<BatchFile>& Batch() {
  static const std::vector<BatchFile> batch = {
      {"a-h264.mp4", With(Source("320x240", "2"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 320, 240},
      {"g-notes.mp4", {}, "not-a-video", 0, 0},
      {"k-two\nlines.mp4", With(Source("176x144", "2"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "written", 176, 144},
      {"l-it's \"$HOME\" \\ & *.mkv", With(Source("640x360", "2"), {"-c:v", "mpeg4"}), "written",
       320, 180},
  };
  return batch;
}

// What the run said on stderr, without --bar's progress lines.
std::string Messages(const std::string& err) {
  std::string messages;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find_first_of("\r\n", start);
    end = end == std::string::npos ? err.size() : end;
    const std::string piece = err.substr(start, end - start);
    if (!piece.empty() && piece.find('\x1b') == std::string::npos && piece[0] != '#') {
      messages += piece + "\n";
    }
    start = end + 1;
  }
  return messages;
}

class BatchMachinesTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_ / "local");
    fs::create_directory(scratch_ / "other");
    fs::create_directory(local() / "videos");
    for (const BatchFile& file : Batch()) {
      ASSERT_TRUE(batch_recipe::PlaceBatchFile(local() / "videos", file));
    }
    LoopbackSshd::Started started =
        LoopbackSshd::Start(scratch_ / "other", fs::path(STILLGRAB_SHOT_BINARY).parent_path());
    if (!started.server) {
      if (started.machine_cannot) {
        GTEST_SKIP() << "no sshd can serve as the other machine here: " << started.why_not;
      }
      FAIL() << started.why_not;
    }
    sshd_ = std::move(started.server);
    std::ofstream(local() / "hosts.txt") << kOtherMachine << "\n";
    // How parallel reaches the other machine, kept out of the recipe's text.
    preamble_ = "export PARALLEL_SSH='" + sshd_->SshCommand() + "'\n";
    const RunResult listed = RunBlock(local(), batch_recipe::RecipeBlocks().at(0));
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    ASSERT_EQ(batch_recipe::Names(ReadText(local() / "batch.txt")).size(), Batch().size());
  }

  fs::path local() const { return scratch_ / "local"; }

  // Runs the block that holds `words` over the whole batch.
  void RunForm(const std::string& words) {
    const std::string block = batch_recipe::RecipeBlockWith(words);
    ASSERT_FALSE(block.empty());
    const RunResult run = RunBlock(local(), block, preamble_);
    ASSERT_FALSE(run.timed_out) << run.err << "\n" << sshd_->Log();
    err_ = Messages(run.err);
  }

  // Each job once in the log and run on the other machine; one answer a
  // video in the report, with its reason; a whole picture of the fitted size
  // here for each that gives one, nothing for the others, nothing else.
  void ExpectTheBatchDoneThere() {
    const std::map<int, LoggedJob> jobs = batch_recipe::JobsInLog(local() / "batch.log");
    EXPECT_EQ(jobs.size(), Batch().size()) << ReadText(local() / "batch.log") << err_;
    for (const auto& [seq, job] : jobs) {
      EXPECT_EQ(job.host, kOtherMachine) << "job " << seq;
    }
    std::map<std::string, nlohmann::json> answers;
    for (const std::string& line : Lines(ReadText(local() / "report.jsonl"))) {
      const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << line;
      const std::string name = fs::path(answer["video"].get<std::string>()).filename().string();
      EXPECT_EQ(answers.count(name), 0u) << name << " is in the report twice";
      answers[name] = answer;
    }
    std::size_t pictures = 0;
    for (const BatchFile& file : Batch()) {
      ASSERT_EQ(answers.count(file.name), 1u) << file.name << " has no answer\n" << err_;
      EXPECT_EQ(answers[file.name]["status"], std::string(file.status)) << file.name;
      const fs::path picture = local() / "thumbs" / (fs::path(file.name).stem().string() + ".jpg");
      if (std::string(file.status) != "written") {
        EXPECT_FALSE(fs::exists(picture)) << file.name;
        continue;
      }
      ++pictures;
      const auto image = test_support::ReadJpegFile(picture);
      ASSERT_TRUE(image.has_value()) << "no whole JPEG came back for " << file.name << "\n" << err_;
      EXPECT_EQ(image->width, file.width) << file.name;
      EXPECT_EQ(image->height, file.height) << file.name;
    }
    std::error_code missing;
    const auto entries = fs::directory_iterator(local() / "thumbs", missing);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries))),
              pictures)
        << "thumbs/ holds more than the pictures";
  }

  ScratchDir scratch_;
  std::unique_ptr<LoopbackSshd> sshd_;
  std::string preamble_;
  std::string err_;
};

// Both machines see the batch at the same path: the jobs run there in the
// same folder, and nothing is copied to the other machine's home.
TEST_F(BatchMachinesTest, SharedFolderFormRunsEachJobOnTheOtherMachine) {
  RunForm("--workdir .");
  ExpectTheBatchDoneThere();
  EXPECT_TRUE(fs::is_empty(sshd_->remote_home()));
}

// The other machine works in its own home: each video goes there, each
// picture comes back whole, and --cleanup leaves nothing of either there.
TEST_F(BatchMachinesTest, CopyingFormBringsEachPictureBackAndLeavesNothingThere) {
  RunForm("--transferfile");
  ExpectTheBatchDoneThere();
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(sshd_->remote_home())) {
    left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << "left on the other machine: " << testing::PrintToString(left);
}

}  // namespace
