// AV1 units kept from the decoder change nothing: on random-access AV1 the
// engine's picture deep in a GOP is, byte for byte, the one decoding every
// packet gives, and the built tool's JPEG is the one it writes when nothing
// can be withheld.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "engine_support.h"
#include "fixtures/frame_number_pattern.h"
#include "reader/av1/av1_withholding.h"
#include "reader/colour/bitmap_conversion.h"
#include "reader/search/picture_budget.h"
#include "reader/search/video_decoder.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "video_recipes.h"

namespace frame_tests {
namespace {

// SVT-AV1's random access: a 16-frame hierarchy whose lowest layer nothing
// refers to. Keyframes every 40 frames, as in the table.
test_fixtures::NumberedVideo SvtRecipe(const std::string& extension) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "av1-svt-random-access";
  recipe.extension = extension;
  recipe.frames = kTableFrames;
  recipe.rate = std::to_string(kTableRate);
  recipe.output_options = {"-c:v",     "libsvtav1", "-preset",
                           "10",       "-g",        std::to_string(kTableKeyframeInterval),
                           "-pix_fmt", "yuv420p"};
  return recipe;
}

// Made by the ffmpeg program, whose encoders are not the linked library's
// (the lean build links none): empty when it has no SVT-AV1.
std::filesystem::path MakeSvtVideo(const std::string& extension = "mkv") {
  return test_fixtures::MakeNumberedVideo(SvtRecipe(extension));
}

// IVF: a 32-byte file header, then frames of a 4-byte size, an 8-byte
// timestamp and the temporal unit.
constexpr std::size_t kIvfHeaderBytes = 32;
constexpr std::size_t kIvfFrameHeaderBytes = 12;

std::size_t IvfFrameSize(const std::vector<char>& ivf, std::size_t at) {
  std::size_t size = 0;
  for (int i = 3; i >= 0; --i) {
    size = size << 8 | static_cast<std::uint8_t>(ivf[at + static_cast<std::size_t>(i)]);
  }
  return size;
}

// Rewrites an AV1 IVF file so that every temporal unit repeats the stream's
// sequence header after its temporal delimiter. The decoder decodes the
// same pictures (an unchanged sequence header changes nothing), but the
// engine sends every unit: the picture without withholding.
bool RepeatSequenceHeader(std::vector<char>& ivf) {
  using namespace platform::reader;
  std::vector<char> sequence_header;
  std::vector<char> rewritten(ivf.begin(), ivf.begin() + kIvfHeaderBytes);
  for (std::size_t at = kIvfHeaderBytes; at + kIvfFrameHeaderBytes <= ivf.size();) {
    const std::size_t size = IvfFrameSize(ivf, at);
    const std::size_t start = at + kIvfFrameHeaderBytes;
    if (size > ivf.size() - start) {
      return false;
    }
    const auto* unit = reinterpret_cast<const std::uint8_t*>(ivf.data() + start);
    // The unit's OBUs: the first a temporal delimiter, the second perhaps a
    // sequence header.
    Av1Obu first;
    Av1Obu second;
    std::size_t first_size = 0;
    std::size_t second_size = 0;
    if (!ReadAv1Obu(unit, size, &first, &first_size) || first.type != kObuTemporalDelimiter ||
        !ReadAv1Obu(unit + first_size, size - first_size, &second, &second_size)) {
      return false;
    }
    std::vector<char> body(ivf.begin() + static_cast<std::ptrdiff_t>(start),
                           ivf.begin() + static_cast<std::ptrdiff_t>(start + size));
    if (second.type == kObuSequenceHeader) {
      sequence_header.assign(body.begin() + static_cast<std::ptrdiff_t>(first_size),
                             body.begin() + static_cast<std::ptrdiff_t>(first_size + second_size));
    } else if (!sequence_header.empty()) {
      body.insert(body.begin() + static_cast<std::ptrdiff_t>(first_size), sequence_header.begin(),
                  sequence_header.end());
    }
    std::size_t new_size = body.size();
    for (int i = 0; i < 4; ++i, new_size >>= 8) {
      rewritten.push_back(static_cast<char>(new_size & 0xFF));
    }
    rewritten.insert(rewritten.end(), ivf.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     ivf.begin() + static_cast<std::ptrdiff_t>(start));
    rewritten.insert(rewritten.end(), body.begin(), body.end());
    at = start + size;
  }
  if (sequence_header.empty()) {
    return false;
  }
  ivf = std::move(rewritten);
  return true;
}

// Deep inside GOPs (15 to 37 frames after a keyframe), between frame
// boundaries so that the reference below agrees on the frame.
constexpr double kDeepMoments[] = {0.62, 1.02, 1.5, 2.9, 3.1, 3.9};

// The frame on screen at `seconds`, found by sending every packet from the
// start to the engine's own decoder, nothing withheld, and converted as the
// engine converts.
std::vector<BYTE> DecodeEverything(const std::filesystem::path& file, double seconds,
                                   const platform::picture::PictureGeometry& geometry) {
  using namespace platform::reader;
  const FormatContextPtr context = OpenFile(file);
  const int video = context != nullptr ? FirstVideoStream(*context) : -1;
  if (video < 0) {
    return {};
  }
  const AVStream& stream = *context->streams[video];
  PictureBudget budget;
  VideoDecoder decoder;
  if (FAILED(decoder.Open(stream, budget)) || FAILED(decoder.Start(DecodeSpan::kManyFrames))) {
    return {};
  }
  const PacketPtr packet(av_packet_alloc());
  const FramePtr frame(av_frame_alloc());
  FramePtr shown(av_frame_alloc());
  bool have_shown = false;
  const AVRational milliseconds{1, 1000};
  const auto take = [&] {
    while (decoder.Receive(frame.get()).flow == DecoderFlow::kDone) {
      if (av_compare_ts(frame->pts, stream.time_base, std::llround(seconds * 1000), milliseconds) <=
          0) {
        av_frame_unref(shown.get());
        av_frame_move_ref(shown.get(), frame.get());
        have_shown = true;
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(context.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) {
      while (decoder.Send(packet.get()).flow == DecoderFlow::kAgain) {
        take();
      }
      take();
    }
    av_packet_unref(packet.get());
  }
  decoder.Send(nullptr);
  take();
  if (!have_shown) {
    return {};
  }
  std::vector<BYTE> bitmap(BitmapBytes(geometry));
  if (ConvertToBitmap(*shown, geometry, bitmap.data()) != S_OK) {
    return {};
  }
  return bitmap;
}

// How many units the engine's seam drops on the way to `seconds` from the
// keyframe before it, every packet going through it as the search sends it.
int CountWithheld(const std::filesystem::path& file, double seconds) {
  using namespace platform::reader;
  const FormatContextPtr context = OpenFile(file);
  const int video = context != nullptr ? FirstVideoStream(*context) : -1;
  if (video < 0) {
    return -1;
  }
  const AVStream& stream = *context->streams[video];
  const std::int64_t target =
      av_rescale_q(std::llround(seconds * 1000), {1, 1000}, stream.time_base);
  Av1Withholding withholding(stream);
  const PacketPtr packet(av_packet_alloc());
  while (av_read_frame(context.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) {
      if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->pts <= target) {
        withholding = Av1Withholding(stream);
      }
      withholding.Release(packet.get(), target);
      withholding.Hold(*packet, target);
    }
    av_packet_unref(packet.get());
  }
  withholding.Release(nullptr, target);
  return withholding.dropped();
}

TEST(Av1Withholding, PictureIsTheOneDecodingEverythingGives) {
  const std::filesystem::path video = MakeSvtVideo();
  if (video.empty()) {
    GTEST_SKIP() << "no SVT-AV1 encoder here";
  }
  int withheld_total = 0;
  for (const double seconds : kDeepMoments) {
    SCOPED_TRACE(testing::Message() << "at " << seconds << " s");
    const Extraction extraction = ExtractAt(video, seconds);
    ASSERT_EQ(extraction.status, S_OK);
    EXPECT_EQ(NumberShown(extraction), std::optional<int>(TableFrameAt(seconds, 0)));
    const std::vector<BYTE> reference = DecodeEverything(video, seconds, extraction.geometry);
    ASSERT_FALSE(reference.empty());
    EXPECT_TRUE(extraction.bitmap == reference) << "the picture differs from a full decode";
    const int withheld = CountWithheld(video, seconds);
    std::cout << "at " << seconds << " s: " << withheld << " units withheld\n";
    withheld_total += withheld;
  }
  // Otherwise the comparison above shows nothing.
  EXPECT_GT(withheld_total, 0);
}

std::vector<char> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Through the built tool: the JPEG of a file whose units are withheld is,
// byte for byte, that of the same pictures coded so that none can be.
TEST(Av1Withholding, ToolWritesTheSameJpegAsWithoutWithholding) {
  const std::filesystem::path video = MakeSvtVideo("ivf");
  if (video.empty()) {
    GTEST_SKIP() << "no SVT-AV1 encoder here";
  }
  const std::filesystem::path every_unit_sent = test_fixtures::MakePatchedCopy(
      video, "av1-svt-sequence-everywhere", "sequence header in every unit", RepeatSequenceHeader);
  ASSERT_FALSE(every_unit_sent.empty());
  for (const int seconds : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "at " << seconds << " s");
    EXPECT_GT(CountWithheld(video, seconds), 0);
    EXPECT_EQ(CountWithheld(every_unit_sent, seconds), 0);
    const test_support::ScratchDir scratch;
    std::vector<std::vector<char>> pictures;
    for (const std::filesystem::path& file : {video, every_unit_sent}) {
      const std::filesystem::path picture = scratch / (file.stem().string() + ".jpg");
      const test_support::RunResult run =
          test_support::RunAsCaller(test_support::StillgrabBinary(),
                                    {file.string(), picture.string(), std::to_string(seconds)});
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out + run.err, "");
      const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
      ASSERT_TRUE(image.has_value()) << "no readable JPEG of " << file.filename();
      EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
                std::optional<int>(TableFrameAt(seconds, 0)));
      pictures.push_back(ReadBytes(picture));
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the JPEGs differ";
  }
}

}  // namespace
}  // namespace frame_tests
