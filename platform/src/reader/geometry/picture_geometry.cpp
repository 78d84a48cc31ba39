// The upright size of a stream's pictures as a player shows them.
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "picture/limits.h"
#include "platform/directshow.h"
#include "reader/colour/dolby_vision.h"
#include "reader/geometry/display_orientation.h"
#include "reader/search/frame_source.h"
#include "reader/search/stream_encryption.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

constexpr int kDisplayMatrixEntries = 9;

Orientation StreamOrientation(const AVStream& stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < sizeof(std::int32_t) * kDisplayMatrixEntries) {
    return {};
  }
  std::int32_t matrix[kDisplayMatrixEntries];
  std::memcpy(matrix, data, sizeof matrix);
  return OrientationFromDisplayMatrix(matrix);
}

// The width at which a player shows the coded picture: its sample aspect ratio
// applied, the height kept, rounded to an even count. The container's ratio
// comes before the bitstream's, as FFmpeg resolves them: a container's is
// what a muxer or editor set on purpose over what the encoder wrote. Square,
// unknown or implausible ratios, and widths beyond the bounds, leave the
// coded width.
int DisplayWidth(const AVStream& stream, int coded_width, int coded_height) {
  const AVRational aspect =
      av_guess_sample_aspect_ratio(nullptr, const_cast<AVStream*>(&stream), nullptr);
  if (aspect.num <= 0 || aspect.den <= 0 || aspect.num == aspect.den) {
    return coded_width;
  }
  const double pairs = static_cast<double>(coded_width) * aspect.num / aspect.den / 2;
  if (!(pairs >= 1) || pairs > picture::kMaxPictureSide) {
    return coded_width;
  }
  const int width = 2 * static_cast<int>(std::lround(pairs));
  return picture::IsPlausiblePictureSize(width, coded_height) ? width : coded_width;
}

}  // namespace

HRESULT DescribePicture(const AVStream& stream, picture::PictureGeometry* geometry) {
  const AVCodecParameters* codec = stream.codecpar;
  if (codec == nullptr || !IsVideoStream(stream)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // Decoded without the key, an encrypted stream gives noise that would pass
  // for a picture; refused here, before anything is decoded.
  if (IsEncryptedStream(stream)) {
    return MEDIA_E_ENCRYPTED_STREAM;
  }
  if (NeedsDolbyVisionReshaping(stream)) {
    return MEDIA_E_DOLBY_VISION_ONLY;
  }
  if (!picture::IsPlausiblePictureSize(codec->width, codec->height)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  const Orientation orientation = StreamOrientation(stream);
  const bool sideways = orientation.rotation == 90 || orientation.rotation == 270;
  const int width = DisplayWidth(stream, codec->width, codec->height);
  geometry->width = sideways ? codec->height : width;
  geometry->height = sideways ? width : codec->height;
  geometry->rotation = orientation.rotation;
  geometry->mirrored = orientation.mirrored;
  return S_OK;
}

}  // namespace platform::reader
