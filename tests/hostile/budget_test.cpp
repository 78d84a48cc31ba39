// The built tool, started as callers start it, on files made to exhaust a
// reader: pictures too large to keep sixteen of, streams that must be
// decoded to be probed, an hour of pictures to decode before the one asked
// for, sample tables declaring millions of samples, 100 GB of zeros past the
// end. On each it keeps the budget every run keeps, whatever the input: at
// most 1 GiB resident at its peak and 60 s of CPU time, its children
// included, and it still exits 0, prints nothing and leaves nothing behind.
// A level-conformant 8K stream and a valid file with a foreign service name
// must still give their pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bombs.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"

namespace budget_test {
namespace {

namespace fs = std::filesystem;
using crafted::CraftedFile;
using test_support::ScratchDir;

// The budget of every run, fixed in the product.
constexpr long kPeakResidentBudgetKib = 1024L * 1024;  // 1 GiB
constexpr std::chrono::seconds kCpuBudget{60};
// Far beyond what a run within the budget can take on two cores: a run that
// takes this long is hung, and is killed.
constexpr std::chrono::seconds kHangBound{150};
// Keeps a run that ignores the budget from taking the shared machine with
// it; well above the budget, so that a run over it still shows as such.
constexpr rlim_t kMachineGuardAddressSpace = rlim_t{3} << 30;

struct Row {
  std::string name;
  std::function<CraftedFile(const fs::path&)> make;
  // The picture's size when the row must give one; no picture otherwise.
  std::optional<std::pair<int, int>> picture;
  // The picture is allowed but not required: the file's pictures are huge
  // but may fit the budget, which decides.
  bool picture_optional = false;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

std::vector<Row> Rows() {
  using crafted::H264Layout;
  return {
      {"PictureBuffers420",
       [](const fs::path& f) { return crafted::PictureBufferBomb(f, H264Layout::kHigh420x8); },
       std::nullopt},
      {"PictureBuffers444At14Bits",
       [](const fs::path& f) { return crafted::PictureBufferBomb(f, H264Layout::kHigh444x14); },
       std::nullopt},
      {"ProbeOversizePictureInMp4",
       [](const fs::path& f) { return crafted::OversizeProbeBomb(f, crafted::Wrapping::kMp4); },
       std::nullopt},
      {"ProbeOversizePictureInARawStream",
       [](const fs::path& f) { return crafted::OversizeProbeBomb(f, crafted::Wrapping::kRawH264); },
       std::nullopt},
      {"ProbeFourLargeStreams", crafted::FourStreamProbeBomb,
       std::make_pair(crafted::kLargeSide, crafted::kLargeSide), true},
      {"DecodeAnHourOfPictures", crafted::DecodeTimeBomb, std::nullopt},
      {"IndexOf89MillionSamples", [](const fs::path& f) { return crafted::IndexBomb(f, 1); },
       std::nullopt},
      {"IndexOf89MillionSamplesInFourTracks",
       [](const fs::path& f) { return crafted::IndexBomb(f, 4); }, std::nullopt},
      {"HundredGigabytesOfZerosAfterTheEnd", crafted::JunkAfterEnd, std::nullopt},
      {"ServiceNameInAForeignCharacterTable", crafted::ServiceNameInTurkish,
       std::make_pair(crafted::kSmallWidth, crafted::kSmallHeight)},
      {"Level62Conformant8K", crafted::Level62Control,
       std::make_pair(crafted::kControlWidth, crafted::kControlHeight)},
  };
}

class Budget : public testing::TestWithParam<Row> {};

TEST_P(Budget, KeptOnEveryInput) {
  const Row& row = GetParam();
  ScratchDir scratch;
  const CraftedFile input = row.make(scratch.path());
  ASSERT_FALSE(input.file.empty()) << "the input could not be made";
  const std::vector<std::string> inputs = scratch.Entries();
  const fs::path picture = scratch / "picture.jpg";

  test_support::RunLimits limits;
  limits.timeout = kHangBound;
  limits.address_space_limit = kMachineGuardAddressSpace;
  const test_support::RunResult run = test_support::RunAsCaller(
      test_support::StillgrabBinary(),
      {input.file.string(), picture.string(), std::to_string(input.seconds)}, limits);

  const auto cpu_ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.cpu_time).count();
  EXPECT_FALSE(run.timed_out) << "hung: killed after " << kHangBound.count() << " s, having used "
                              << cpu_ms << " ms of CPU time";
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_LE(run.peak_resident_kib, kPeakResidentBudgetKib)
      << "peak resident set " << run.peak_resident_kib / 1024 << " MiB";
  EXPECT_LE(run.cpu_time, kCpuBudget) << "CPU time " << cpu_ms << " ms";

  std::vector<std::string> expected_entries = inputs;
  if (row.picture && (!row.picture_optional || fs::exists(picture))) {
    const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << "no complete picture";
    EXPECT_EQ(image->width, row.picture->first);
    EXPECT_EQ(image->height, row.picture->second);
    expected_entries.push_back(picture.filename().string());
    std::sort(expected_entries.begin(), expected_entries.end());
  } else {
    EXPECT_FALSE(fs::exists(picture)) << "a picture, from a file made to exceed the budget";
  }
  EXPECT_EQ(scratch.Entries(), expected_entries);
}

INSTANTIATE_TEST_SUITE_P(CraftedInputs, Budget, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace budget_test
