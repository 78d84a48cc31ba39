// AV1 units kept from the decoder change nothing: on random-access AV1 the
// engine's picture deep in a GOP is, byte for byte, the one decoding every
// packet gives, and the built tool writes the frame on screen there.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "engine_support.h"
#include "fixtures/frame_number_pattern.h"
#include "media/frame/av1_withholding.h"
#include "media/frame/bitmap_conversion.h"
#include "media/frame/picture_budget.h"
#include "media/frame/video_decoder.h"
#include "support/jpeg_reader.h"
#include "support/run_as_caller.h"
#include "video_recipes.h"

namespace frame_tests {
namespace {

// SVT-AV1's random access: a 16-frame hierarchy whose lowest layer nothing
// refers to. Keyframes every 40 frames, as in the table.
test_fixtures::NumberedVideo SvtRecipe() {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = "av1-svt-random-access";
  recipe.extension = "mkv";
  recipe.frames = kTableFrames;
  recipe.rate = std::to_string(kTableRate);
  recipe.output_options = {"-c:v",     "libsvtav1", "-preset",
                           "10",       "-g",        std::to_string(kTableKeyframeInterval),
                           "-pix_fmt", "yuv420p"};
  return recipe;
}

std::filesystem::path MakeSvtVideo() {
  if (avcodec_find_encoder_by_name("libsvtav1") == nullptr) {
    return {};
  }
  return test_fixtures::MakeNumberedVideo(SvtRecipe());
}

// Deep inside GOPs (15 to 37 frames after a keyframe), between frame
// boundaries so that the reference below agrees on the frame.
constexpr double kDeepMoments[] = {0.62, 1.02, 1.5, 2.9, 3.1, 3.9};

// The frame on screen at `seconds`, found by sending every packet from the
// start to the engine's own decoder, nothing withheld, and converted as the
// engine converts.
std::vector<BYTE> DecodeEverything(const std::filesystem::path& file, double seconds,
                                   const platform::media::PictureGeometry& geometry) {
  using namespace platform::media;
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
    while (decoder.Receive(frame.get()) == S_OK) {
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
      while (decoder.Send(packet.get()) == kDecoderFull) {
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
  using namespace platform::media;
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

TEST(Av1Withholding, ToolWritesTheFrameOnScreen) {
  const std::filesystem::path video = MakeSvtVideo();
  if (video.empty()) {
    GTEST_SKIP() << "no SVT-AV1 encoder here";
  }
  for (const int seconds : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "at " << seconds << " s");
    const test_support::ScratchDir scratch;
    const std::filesystem::path picture = scratch / "frame.jpg";
    const test_support::RunResult run =
        test_support::RunAsCaller(test_support::StillgrabBinary(),
                                  {video.string(), picture.string(), std::to_string(seconds)});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out + run.err, "");
    const std::optional<test_support::RgbImage> image = test_support::ReadJpegFile(picture);
    ASSERT_TRUE(image.has_value()) << "no readable JPEG";
    EXPECT_EQ(test_fixtures::ReadFrameNumber(test_fixtures::ViewOfImage(*image)),
              std::optional<int>(TableFrameAt(seconds, 0)));
  }
}

}  // namespace
}  // namespace frame_tests
