// The manual pages: both roff checkers pass them without a word, and the
// companion's page names every reason it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/explain_status.h"
#include "app/output_location.h"
#include "support/run_as_caller.h"

namespace {

using test_support::RunAsCaller;
using test_support::RunResult;

std::string Page(const std::string& name) {
  return std::string(STILLGRAB_DOCS_DIR) + "/" + name;
}

// Skips nothing: a missing checker is a set-up fault that must show.
std::filesystem::path Tool(const char* found, const char* name) {
  if (std::string(found).empty() || !std::filesystem::exists(found)) {
    ADD_FAILURE() << name << " is not installed; scripts/install-deps installs it";
  }
  return found;
}

class ManPageLintTest : public testing::TestWithParam<std::string> {};

TEST_P(ManPageLintTest, GroffFindsNothingToWarnAbout) {
  const RunResult run = RunAsCaller(Tool(STILLGRAB_GROFF, "groff"),
                                    {"groff", "-ww", "-man", "-Tutf8", Page(GetParam())});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(run.out.empty());
}

TEST_P(ManPageLintTest, MandocLintFindsNothing) {
  const RunResult run =
      RunAsCaller(Tool(STILLGRAB_MANDOC, "mandoc"), {"mandoc", "-T", "lint", Page(GetParam())});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageLintTest, testing::Values("stillgrab.1", "stillgrab-shot.1"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             c = (c == '.' || c == '-') ? '_' : c;
                           }
                           return name;
                         });

// The words of a reason up to its first ':', as the page lists them.
std::string Headline(const std::string& reason) {
  return reason.substr(0, reason.find(':'));
}

TEST(ManPageContentTest, CompanionPageNamesEveryReason) {
  std::ifstream in(Page("stillgrab-shot.1"));
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const ShotOutcome outcome :
       {ShotOutcome::kNoSuchFile, ShotOutcome::kNotReadableVideo, ShotOutcome::kNoVideoStream,
        ShotOutcome::kNothingAtThatTime, ShotOutcome::kEncrypted, ShotOutcome::kDolbyVisionOnly,
        ShotOutcome::kOverBudget, ShotOutcome::kOutOfMemory, ShotOutcome::kOtherFailure}) {
    const std::string words = Headline(DescribeOutcome(outcome));
    EXPECT_NE(page.find(words), std::string::npos) << "the page does not name: " << words;
  }
  for (const OutputProblem problem :
       {OutputProblem::kNoSuchFolder, OutputProblem::kIsAFolder, OutputProblem::kNotAFile,
        OutputProblem::kReadOnly, OutputProblem::kNotWritable, OutputProblem::kIsTheVideo}) {
    const std::string words = Headline(DescribeOutputProblem(problem));
    EXPECT_NE(page.find(words), std::string::npos) << "the page does not name: " << words;
  }
}

}  // namespace
