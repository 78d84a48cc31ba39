// The manual pages: both roff checkers pass them without a word, and the
// companion's page names every reason it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
        ShotOutcome::kOverBudget, ShotOutcome::kOutOfMemory, ShotOutcome::kCannotWrite,
        ShotOutcome::kLengthUnknown, ShotOutcome::kOtherFailure}) {
    // The page cuts a long reason short, before its comma.
    const std::string headline = Headline(DescribeOutcome(outcome));
    const std::string words = headline.substr(0, headline.find(','));
    EXPECT_NE(page.find(words), std::string::npos) << "the page does not name: " << words;
    // roff writes a keyword's hyphens as \-.
    std::string keyword;
    for (const char c : std::string(OutcomeKeyword(outcome))) {
      keyword += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    EXPECT_NE(page.find("( " + keyword + " )"), std::string::npos)
        << "the page does not give the keyword: " << OutcomeKeyword(outcome);
  }
  for (const OutputProblem problem :
       {OutputProblem::kNoSuchFolder, OutputProblem::kIsAFolder, OutputProblem::kNotAFile,
        OutputProblem::kReadOnly, OutputProblem::kNotWritable, OutputProblem::kIsTheVideo,
        OutputProblem::kNotFollowed, OutputProblem::kTooManyLinks}) {
    const std::string words = Headline(DescribeOutputProblem(problem));
    EXPECT_NE(page.find(words), std::string::npos) << "the page does not name: " << words;
  }
}

std::string InRoff(const std::string& option) {
  std::string in_roff;
  for (const char c : option) {
    in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return in_roff;
}

// Every option --help lists has its own entry under OPTIONS, which names each
// of its spellings ("-q, --quality N"), and the page names the usage's forms.
TEST(ManPageContentTest, CompanionPageDescribesEveryOptionOfItsHelp) {
  std::ifstream in(Page("stillgrab-shot.1"));
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const RunResult help = RunAsCaller(STILLGRAB_SHOT_BINARY, {"stillgrab-shot", "--help"});
  ASSERT_EQ(help.exit_status, 0);
  std::istringstream lines(help.out);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) {
      continue;
    }
    // The option column ends at two blanks, or with the line; its spellings
    // are apart by ", ", each a name and perhaps a value.
    const std::string column = line.substr(2, line.find("  ", 2) - 2);
    std::vector<std::string> names;
    for (std::size_t start = 0; start != std::string::npos;) {
      const std::size_t comma = column.find(", ", start);
      const std::string spelling =
          column.substr(start, comma == std::string::npos ? comma : comma - start);
      names.push_back(spelling.substr(0, spelling.find(' ')));
      start = comma == std::string::npos ? comma : comma + 2;
    }
    // An entry of its own: a tagged paragraph whose tag starts with the first
    // spelling, and names the others.
    std::size_t entry = std::string::npos;
    for (const char* macro : {".TP\n.B ", ".TP\n.BI ", ".TP\n.BR "}) {
      const std::string tag = macro + InRoff(names.front());
      for (std::size_t at = page.find(tag); at != std::string::npos && entry == std::string::npos;
           at = page.find(tag, at + 1)) {
        if (page[at + tag.size()] == '\n' || page[at + tag.size()] == ' ') {
          entry = at;
        }
      }
    }
    ASSERT_NE(entry, std::string::npos) << "OPTIONS has no entry for " << names.front();
    const std::string tag_line = page.substr(entry + 4, page.find('\n', entry + 4) - entry - 4);
    for (const std::string& name : names) {
      EXPECT_NE(tag_line.find(InRoff(name)), std::string::npos)
          << "the entry for " << names.front() << " does not name " << name << ": " << tag_line;
    }
    ++options;
  }
  EXPECT_GE(options, 8) << help.out;
}

}  // namespace
