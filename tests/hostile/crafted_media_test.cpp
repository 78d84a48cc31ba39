// The hand-written media writers, proven against FFmpeg's own reader before
// the budget test trusts the bombs built from them: every stream decodes
// without a complaint into the grey pictures it describes, as many as it
// holds, at the times it gives, in raw form, in MP4 and in a transport stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "bombs.h"
#include "h264_bitstream.h"
#include "mp4_writer.h"
#include "support/run_as_caller.h"
#include "ts_writer.h"

namespace crafted {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// The grey of kFlatSample at 14 bits.
constexpr std::uint16_t kFlatSample14 = kFlatSample << 6;
// What the hole's file may occupy: the short Matroska file in front of it.
constexpr std::int64_t kMostJunkFileKib = 1024;

fs::path OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return program;
}

// Runs an FFmpeg tool with its messages at error level; what it printed.
test_support::RunResult RunTool(const std::string& tool, std::vector<std::string> args) {
  std::vector<std::string> tokens = {tool, "-nostdin", "-hide_banner", "-v", "error"};
  if (tool == "ffprobe") {
    tokens.erase(tokens.begin() + 1);  // ffprobe reads no terminal input
  }
  tokens.insert(tokens.end(), args.begin(), args.end());
  return test_support::RunAsCaller(OnPath(tool), tokens);
}

// Every picture of the file in the decoder's own pixel format, one after the
// other; nullopt when FFmpeg found anything to complain about.
std::optional<std::string> DecodeAll(const fs::path& file) {
  const test_support::RunResult run = RunTool(
      "ffmpeg", {"-err_detect", "explode", "-xerror", "-i", file.string(), "-f", "rawvideo", "-"});
  EXPECT_EQ(run.err, "") << file;
  if (run.exit_status != 0 || !run.err.empty()) {
    return std::nullopt;
  }
  return run.out;
}

std::string ProbeEntry(const fs::path& file, const std::string& entry) {
  const test_support::RunResult run =
      RunTool("ffprobe",
              {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  EXPECT_EQ(run.err, "") << file;
  std::string value = run.out;
  while (!value.empty() && value.back() == '\n') {
    value.pop_back();
  }
  return value;
}

// The fields of every stream, a line a stream, comma-separated. A transport
// stream lists its streams under its program first, then after a blank line
// on their own; the last list is the one kept. FFmpeg must find nothing to
// complain about, unless the samples are known to be junk.
enum class Samples { kSound, kJunk };
std::string ProbeStreams(const fs::path& file, const std::string& fields,
                         Samples samples = Samples::kSound) {
  const test_support::RunResult run =
      RunTool("ffprobe", {"-show_entries", "stream=" + fields, "-of", "csv", file.string()});
  if (samples == Samples::kSound) {
    EXPECT_EQ(run.err, "") << file;
  }
  std::istringstream lines(run.out);
  std::string line;
  std::string streams;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      streams.clear();
    } else if (line.starts_with("stream,")) {
      streams += (streams.empty() ? "" : "\n") + line.substr(std::strlen("stream,"));
    }
  }
  return streams;
}

std::size_t PictureBytes(const H264Recipe& recipe) {
  const std::size_t pixels = static_cast<std::size_t>(recipe.width) * recipe.height;
  if (recipe.layout == H264Layout::kHigh444x14) {
    return 3 * pixels * sizeof(std::uint16_t);
  }
  const std::size_t chroma = static_cast<std::size_t>((recipe.width + 1) / 2) *
                             static_cast<std::size_t>((recipe.height + 1) / 2);
  return pixels + 2 * chroma;
}

// Whether every sample of the decoded pictures is the writer's grey.
bool AllFlatGrey(const std::string& pictures, H264Layout layout) {
  if (layout == H264Layout::kHigh420x8) {
    return pictures.find_first_not_of(static_cast<char>(kFlatSample)) == std::string::npos;
  }
  for (std::size_t at = 0; at + 1 < pictures.size(); at += 2) {
    std::uint16_t sample = 0;
    std::memcpy(&sample, pictures.data() + at, sizeof(sample));  // little-endian host and format
    if (sample != kFlatSample14) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

TEST(BitWriter, WritesExpGolombCodesMostSignificantFirst) {
  struct Code {
    bool is_signed;
    int value;
    std::string bits;
  };
  const Code codes[] = {{false, 0, "1"},     {false, 1, "010"},     {false, 2, "011"},
                        {false, 3, "00100"}, {false, 7, "0001000"}, {true, 0, "1"},
                        {true, 1, "010"},    {true, -1, "011"},     {true, 2, "00100"},
                        {true, -2, "00101"}};
  for (const Code& code : codes) {
    BitWriter bits;
    // A leading 1 and a stop bit frame the code, so its leading zeros show.
    bits.Bits(1, 1);
    if (code.is_signed) {
      bits.SignedGolomb(code.value);
    } else {
      bits.UnsignedGolomb(static_cast<std::uint32_t>(code.value));
    }
    bits.TrailingBits();
    std::string written;
    for (const std::uint8_t byte : bits.Take()) {
      for (int bit = 7; bit >= 0; --bit) {
        written += ((byte >> bit) & 1) != 0 ? '1' : '0';
      }
    }
    const std::string expected = "1" + code.bits + "1";
    EXPECT_EQ(written.substr(0, expected.size()), expected)
        << (code.is_signed ? "se(" : "ue(") << code.value << ")";
    EXPECT_EQ(written.find('1', expected.size()), std::string::npos);
  }
}

TEST(BitWriter, EscapesWhatWouldReadAsAStartCode) {
  const ByteString payload = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x80};
  const ByteString expected = {0x65, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00,
                               0x03, 0x00, 0x00, 0x03, 0x00, 0x04, 0x80};
  EXPECT_EQ(NalUnit(3, 5, payload), expected);
  const ByteString annex_b = AnnexBUnit(3, 5, payload);
  EXPECT_EQ(ByteString(annex_b.begin(), annex_b.begin() + 4), (ByteString{0, 0, 0, 1}));
  EXPECT_EQ(ByteString(annex_b.begin() + 4, annex_b.end()), expected);
}

struct WriterCase {
  std::string name;
  H264Recipe recipe;
};

void PrintTo(const WriterCase& writer_case, std::ostream* out) {
  *out << writer_case.name;
}

H264Recipe Recipe(int width, int height, H264Layout layout, int references, int p_frames) {
  H264Recipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.layout = layout;
  recipe.max_ref_frames = references;
  recipe.p_frames = p_frames;
  return recipe;
}

// A second of pictures or near it: FFmpeg does not recognise a transport
// stream of only a few packets.
std::vector<WriterCase> WriterCases() {
  return {
      {"Yuv420_64x48", Recipe(64, 48, H264Layout::kHigh420x8, 1, 24)},
      // Not whole macroblocks: cropped; more references than pictures.
      {"Yuv420_66x50_16Refs", Recipe(66, 50, H264Layout::kHigh420x8, 16, 20)},
      {"Yuv444At14Bits_64x48", Recipe(64, 48, H264Layout::kHigh444x14, 1, 24)},
      {"Yuv444At14Bits_66x50_4Refs", Recipe(66, 50, H264Layout::kHigh444x14, 4, 24)},
  };
}

class H264Writer : public testing::TestWithParam<WriterCase> {
 protected:
  const H264Recipe& recipe() const { return GetParam().recipe; }
  int Pictures() const { return recipe().p_frames + 1; }

  void ExpectAllPictures(const fs::path& file) const {
    const std::optional<std::string> pictures = DecodeAll(file);
    ASSERT_TRUE(pictures.has_value()) << file;
    EXPECT_EQ(pictures->size(), PictureBytes(recipe()) * Pictures()) << file;
    EXPECT_TRUE(AllFlatGrey(*pictures, recipe().layout)) << file;
    EXPECT_EQ(ProbeStreams(file, "width,height"),
              std::to_string(recipe().width) + "," + std::to_string(recipe().height));
  }

  void ExpectDuration(const fs::path& file) const {
    const double seconds = std::stod(ProbeEntry(file, "format=duration"));
    EXPECT_DOUBLE_EQ(seconds, static_cast<double>(Pictures()) / recipe().frame_rate) << file;
  }

  ScratchDir scratch_;
};

TEST_P(H264Writer, RawStreamDecodesCleanlyIntoItsGreyPictures) {
  const fs::path file = scratch_ / "stream.h264";
  ASSERT_TRUE(WriteFile(file, AnnexBStream(recipe())));
  ExpectAllPictures(file);
  EXPECT_EQ(ProbeStreams(file, "profile"),
            recipe().layout == H264Layout::kHigh444x14 ? "High 4:4:4 Predictive" : "High");
  // From the stream's own timing information: the raw stream has no other.
  EXPECT_EQ(ProbeStreams(file, "r_frame_rate"), std::to_string(recipe().frame_rate) + "/1");
}

TEST_P(H264Writer, Mp4HoldsEveryPictureForItsDuration) {
  const fs::path file = scratch_ / "stream.mp4";
  ASSERT_TRUE(WriteFile(file, Mp4File({AvcTrack(recipe())})));
  ExpectAllPictures(file);
  ExpectDuration(file);
}

TEST_P(H264Writer, TransportStreamHoldsEveryPictureForItsDuration) {
  const fs::path file = scratch_ / "stream.ts";
  TsProgram program;
  program.streams = {AccessUnits(recipe())};
  program.frame_rate = recipe().frame_rate;
  ASSERT_TRUE(WriteFile(file, TsFile(program)));
  ExpectAllPictures(file);
  ExpectDuration(file);
}

INSTANTIATE_TEST_SUITE_P(Recipes, H264Writer, testing::ValuesIn(WriterCases()),
                         [](const testing::TestParamInfo<WriterCase>& info) {
                           return info.param.name;
                         });

TEST(TsWriter, CarriesEveryStreamOfTheProgram) {
  ScratchDir scratch;
  const fs::path file = scratch / "streams.ts";
  TsProgram program;
  program.streams.assign(3, AccessUnits(Recipe(64, 48, H264Layout::kHigh420x8, 1, 24)));
  ASSERT_TRUE(WriteFile(file, TsFile(program)));
  EXPECT_EQ(ProbeStreams(file, "codec_name"), "h264\nh264\nh264");
}

TEST(TsWriter, NamesTheServiceInTheCharacterTableItSelects) {
  ScratchDir scratch;
  const CraftedFile crafted = ServiceNameInTurkish(scratch.path());
  ASSERT_FALSE(crafted.file.empty());
  // Read as ISO/IEC 8859-9, the name is Turkish; any other table garbles it.
  EXPECT_EQ(ProbeEntry(crafted.file, "program_tags=service_name"), "T\u00fcrk\u00e7e");
  EXPECT_TRUE(DecodeAll(crafted.file).has_value());
}

// The same tables that declare 89 million samples, declaring few enough to
// read: every track holds as many samples as they say.
TEST(Bombs, IndexBombTablesSayWhatTheyDeclare) {
  constexpr int kTracks = 4;
  constexpr std::uint32_t kReadableSamples = 100;
  ScratchDir scratch;
  const CraftedFile crafted = IndexBomb(scratch.path(), kTracks, kReadableSamples);
  ASSERT_FALSE(crafted.file.empty());
  // The samples are a byte each, no pictures: the tables are what is tested.
  EXPECT_EQ(ProbeStreams(crafted.file, "codec_name,width,height,nb_frames", Samples::kJunk),
            "h264,160,96,100\nh264,160,96,100\nh264,160,96,100\nh264,160,96,100");
}

TEST(Bombs, JunkAfterTheEndIsAHoleNotBytes) {
  ScratchDir scratch;
  const CraftedFile crafted = JunkAfterEnd(scratch.path());
  ASSERT_FALSE(crafted.file.empty());
  struct stat status {};
  ASSERT_EQ(stat(crafted.file.c_str(), &status), 0);
  EXPECT_GT(status.st_size, std::int64_t{100} << 30);
  // st_blocks counts 512-byte units.
  EXPECT_LT(status.st_blocks / 2, kMostJunkFileKib);
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{crafted.file.filename().string()});
}

}  // namespace
}  // namespace crafted
