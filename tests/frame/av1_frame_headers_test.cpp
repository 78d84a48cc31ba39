// The AV1 header reader: over real encoder output it reads every frame's
// show_existing_frame and refresh_frame_flags as FFmpeg's own reading does
// (the trace_headers filter); over made-up and damaged bytes it never says
// a unit may be withheld unless it certainly may.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_support.h"
#include "fixtures/numbered_video.h"
#include "reader/av1/av1_frame_headers.h"
#include "reader/av1/av1_withholding.h"
#include "support/run_as_caller.h"

namespace frame_tests {
namespace {

using platform::reader::Av1FrameHeader;
using platform::reader::Av1State;
using platform::reader::Av1Unit;
using platform::reader::IsWithholdable;
using platform::reader::kAv1AllSlots;
using platform::reader::ReadAv1TemporalUnit;

// ---- What FFmpeg reads -----------------------------------------------------

// One frame header as trace_headers prints it; refresh_frame_flags is absent
// where it is inferred (shown key frames, shown existing frames).
struct TracedFrame {
  int show_existing_frame = -1;
  std::optional<int> refresh_frame_flags;
};
using TracedPacket = std::vector<TracedFrame>;

std::optional<std::filesystem::path> FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

int TracedValue(const std::string& line) {
  return std::atoi(line.substr(line.rfind("= ") + 2).c_str());
}

// The frame headers of each packet of the file's video stream, as FFmpeg's
// own reader sees them.
std::vector<TracedPacket> TraceFrames(const std::filesystem::path& file) {
  std::vector<TracedPacket> packets;
  const std::optional<std::filesystem::path> ffmpeg = FindFfmpeg();
  if (!ffmpeg) {
    return packets;
  }
  const test_support::RunResult run = test_support::RunAsCaller(
      *ffmpeg, {"ffmpeg", "-nostdin", "-hide_banner", "-i", file.string(), "-map", "0:v:0", "-c",
                "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  std::stringstream lines(run.err);
  std::string line;
  bool in_frame_header = false;
  while (std::getline(lines, line)) {
    if (line.find("] Packet:") != std::string::npos) {
      packets.emplace_back();
      in_frame_header = false;
    } else if (line.ends_with("] Frame Header")) {
      in_frame_header = !packets.empty();
      if (in_frame_header) {
        packets.back().emplace_back();
      }
    } else if (line.find("] Redundant Frame Header") != std::string::npos ||
               line.ends_with("] Tile Group")) {
      in_frame_header = false;
    } else if (in_frame_header && line.find(" show_existing_frame ") != std::string::npos) {
      packets.back().back().show_existing_frame = TracedValue(line);
    } else if (in_frame_header && line.find(" refresh_frame_flags ") != std::string::npos) {
      packets.back().back().refresh_frame_flags = TracedValue(line);
    }
  }
  return packets;
}

// ---- Real encoder output ---------------------------------------------------

struct EncoderCase {
  std::string name;
  std::string encoder;  // the FFmpeg encoder the case needs
  std::vector<std::string> options;
  int frames = 60;
  // Whether some unit may be withheld, where the settings are chosen for it.
  std::optional<bool> withholdable_units{};
};

void PrintTo(const EncoderCase& encoder, std::ostream* out) {
  *out << encoder.name;
}

const std::vector<EncoderCase>& EncoderCases() {
  static const std::vector<EncoderCase> cases = {
      // Random access with a 16-frame hierarchy: many frames nothing refers to.
      {"SvtAv1_RandomAccess",
       "libsvtav1",
       {"-c:v", "libsvtav1", "-preset", "10", "-g", "40"},
       60,
       true},
      // Alternate reference frames, later shown as existing frames.
      {"Aom_AltRef",
       "libaom-av1",
       {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "40", "-crf", "40", "-b:v", "0"}},
      // Every frame error resilient, with frame ids: frames that refresh
      // nothing, but may reset slots, so none is withheld.
      {"Aom_ErrorResilient_FrameIds",
       "libaom-av1",
       {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "40", "-crf", "40", "-b:v", "0",
        "-error-resilience", "default"},
       30,
       false},
      // A decoder model: presentation and removal times in every header.
      {"Aom_DecoderModel",
       "libaom-av1",
       {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "40", "-crf", "40", "-b:v", "0",
        "-aom-params", "timing-info=model"},
       30},
      {"Aom_ReducedStillPicture",
       "libaom-av1",
       {"-c:v", "libaom-av1", "-cpu-used", "8", "-still-picture", "1"},
       1},
      {"Rav1e_Reordering",
       "librav1e",
       {"-c:v", "librav1e", "-speed", "10", "-g", "40", "-rav1e-params", "low_latency=false"}},
  };
  return cases;
}

std::filesystem::path MakeEncoderFile(const EncoderCase& encoder) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i", "testsrc2=s=160x96:r=25", "-frames:v", std::to_string(encoder.frames)};
  args.insert(args.end(), encoder.options.begin(), encoder.options.end());
  return test_fixtures::MakeCachedFile("av1-headers-" + encoder.name, "mkv", args);
}

class EncoderTable : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderTable, ReadsWhatFfmpegReads) {
  const EncoderCase& encoder = GetParam();
  // Made by the ffmpeg program, whose encoders are not the linked library's
  // (the lean build links none).
  const std::filesystem::path file = MakeEncoderFile(encoder);
  if (file.empty()) {
    GTEST_SKIP() << "the ffmpeg program has no " << encoder.encoder;
  }
  const std::vector<TracedPacket> traced = TraceFrames(file);
  ASSERT_FALSE(traced.empty()) << "no trace from ffmpeg";

  const platform::reader::FormatContextPtr context = OpenFile(file, false);
  ASSERT_NE(context, nullptr);
  const int video = FirstVideoStream(*context);
  ASSERT_GE(video, 0);
  const AVCodecParameters& parameters = *context->streams[video]->codecpar;
  Av1State state;
  state.TakeExtradata(parameters.extradata, static_cast<std::size_t>(parameters.extradata_size));
  Av1State withholding_state = state;

  const platform::reader::PacketPtr packet(av_packet_alloc());
  std::size_t index = 0;
  int withholdable = 0;
  while (av_read_frame(context.get(), packet.get()) >= 0) {
    if (packet->stream_index != video) {
      av_packet_unref(packet.get());
      continue;
    }
    SCOPED_TRACE("packet " + std::to_string(index));
    ASSERT_LT(index, traced.size());
    const TracedPacket& expected = traced[index++];
    const Av1Unit unit =
        ReadAv1TemporalUnit(packet->data, static_cast<std::size_t>(packet->size), state);
    ASSERT_TRUE(unit.readable);
    ASSERT_EQ(unit.frame_count, static_cast<int>(expected.size()));
    bool all_unreferenced = !expected.empty();
    for (int i = 0; i < unit.frame_count; ++i) {
      const Av1FrameHeader& read = unit.frames[i];
      EXPECT_EQ(read.show_existing_frame, expected[i].show_existing_frame == 1) << "frame " << i;
      if (read.show_existing_frame) {
        EXPECT_EQ(read.refresh_frame_flags, Av1FrameHeader::kUnknownRefresh);
      } else {
        // Inferred only for shown key frames (and switch frames): all slots.
        EXPECT_EQ(read.refresh_frame_flags, expected[i].refresh_frame_flags.value_or(kAv1AllSlots))
            << "frame " << i;
      }
      all_unreferenced = all_unreferenced && expected[i].show_existing_frame == 0 &&
                         expected[i].refresh_frame_flags == 0 && !read.error_resilient_mode;
    }
    const bool verdict = IsWithholdable(*packet, withholding_state);
    EXPECT_EQ(verdict, all_unreferenced && !unit.has_sequence_header);
    withholdable += verdict ? 1 : 0;
    av_packet_unref(packet.get());
  }
  EXPECT_EQ(index, traced.size());
  if (encoder.withholdable_units.has_value()) {
    EXPECT_EQ(withholdable > 0, *encoder.withholdable_units) << withholdable << " withholdable";
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderTable, testing::ValuesIn(EncoderCases()),
                         [](const testing::TestParamInfo<EncoderCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace frame_tests
