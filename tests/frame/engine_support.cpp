/*
 * Opens a video with FFmpeg, has the engine extract one picture, and reads back its frame number
 * or mean colour. An Extraction carries statuses, geometry and pixels from ExtractAt to its
 * readers. Describing comes first, as its geometry serves both the extraction and the later view
 * of the bitmap.
 */
#include "engine_support.h"

#include "fixtures/frame_number_pattern.h"

namespace frame_tests {

platform::reader::FormatContextPtr OpenFile(const std::filesystem::path& file, bool probe) {
  // The level is process-wide and stays quiet after the return.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) {
    return nullptr;
  }
  // Owned from here on, so a failed probe also closes the file; a failed open leaves nothing to
  // free.
  platform::reader::FormatContextPtr context(opened);
  if (probe && avformat_find_stream_info(context.get(), nullptr) < 0) {
    return nullptr;
  }
  return context;
}

int FirstVideoStream(const AVFormatContext& file) {
  for (unsigned i = 0; i < file.nb_streams; ++i) {
    if (file.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

Extraction ExtractAt(const std::filesystem::path& file, double seconds) {
  Extraction result;
  const platform::reader::FormatContextPtr context = OpenFile(file);
  if (context == nullptr) {
    return result;
  }
  const int video = FirstVideoStream(*context);
  if (video < 0) {
    return result;
  }
  result.describe_status =
      platform::reader::DescribePicture(*context->streams[video], &result.geometry);
  if (FAILED(result.describe_status)) {
    return result;
  }
  result.status =
      platform::reader::ExtractFrameAt(*context, video, seconds, result.geometry, &result.bitmap);
  return result;
}

std::optional<int> NumberShown(const Extraction& extraction) {
  // S_FALSE, the status past the last frame, would pass SUCCEEDED, yet its bitmap is empty.
  if (extraction.status != S_OK) {
    return std::nullopt;
  }
  return test_fixtures::ReadFrameNumber(test_fixtures::ViewOfBitmap(
      extraction.bitmap, extraction.geometry.width, extraction.geometry.height));
}

// Does not look at the status, so callers must have seen S_OK first.
Colour MeanColour(const Extraction& extraction) {
  const std::array<double, 3> mean = test_fixtures::MeanOfMiddle(test_fixtures::ViewOfBitmap(
      extraction.bitmap, extraction.geometry.width, extraction.geometry.height));
  return {mean[0], mean[1], mean[2]};
}

bool CanDecode(AVCodecID codec) {
  return avcodec_find_decoder(codec) != nullptr;
}

}  // namespace frame_tests
