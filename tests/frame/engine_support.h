// Running the frame engine on a file opened the plain way, as the tests of
// which frame, which colours and which orientation need it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "frame/bitmap_into_vector.h"
#include "reader/av_handles.h"

namespace frame_tests {

struct Extraction {
  HRESULT describe_status = E_FAIL;
  HRESULT status = E_FAIL;  // of ExtractFrameAt; not run when describing failed
  platform::picture::PictureGeometry geometry;
  std::vector<BYTE> bitmap;
};

// Opens the file with avformat_open_input and, when `probe`, reads ahead with
// avformat_find_stream_info; null when either fails. FFmpeg's log is silenced.
platform::reader::FormatContextPtr OpenFile(const std::filesystem::path& file, bool probe = true);

// The index of the file's first video stream, or -1.
int FirstVideoStream(const AVFormatContext& file);

// Opens the file, describes its first video stream and extracts the frame at
// `seconds`.
Extraction ExtractAt(const std::filesystem::path& file, double seconds);

// The frame number an extraction shows, if it shows one.
std::optional<int> NumberShown(const Extraction& extraction);

// Mean blue, green and red over the middle of the extracted picture.
struct Colour {
  double blue;
  double green;
  double red;
};
Colour MeanColour(const Extraction& extraction);

// Whether FFmpeg here can decode this codec.
bool CanDecode(AVCodecID codec);

}  // namespace frame_tests
