/*
 * Takes one picture out of a stream: the arguments are checked, the moment is turned into the
 * stream's own timestamp, and the frame found there is decoded and converted. Cheap refusals come
 * before a decoder is opened. The outer function ensures that the bitmap is empty unless the
 * status is S_OK, and turns std::bad_alloc into a status.
 */
#include "media/frame/frame_source.h"

#include <new>

#include "media/frame/bitmap_conversion.h"
#include "media/frame/frame_search.h"
#include "media/frame/picture_limits.h"
#include "media/frame/stream_focus.h"
#include "media/frame/target_timestamp.h"
#include "media/frame/video_decoder.h"
#include "platform/directshow.h"

namespace platform::media {

namespace {

bool IsValidGeometry(const PictureGeometry& geometry) {
  return IsPlausiblePictureSize(geometry.width, geometry.height) &&
         (geometry.rotation == 0 || geometry.rotation == 90 || geometry.rotation == 180 ||
          geometry.rotation == 270);
}

HRESULT Extract(AVFormatContext& file, int stream_index, double seconds,
                const PictureGeometry& geometry, std::vector<BYTE>* bitmap) {
  // The negated comparison also refuses NaN, which seconds < 0 would let through.
  if (stream_index < 0 || static_cast<unsigned>(stream_index) >= file.nb_streams ||
      !(seconds >= 0) || !IsValidGeometry(geometry)) {
    return E_INVALIDARG;
  }
  const AVStream& stream = *file.streams[stream_index];
  if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // LastTimestampAtOrBefore requires a positive time base.
  if (stream.time_base.num <= 0 || stream.time_base.den <= 0) {
    return VFW_E_INVALID_FILE_FORMAT;
  }
  // Infinity passes the argument check and ends here, before the exact arithmetic.
  if (seconds > kMaxSeekSeconds) {
    return S_FALSE;
  }
  const std::int64_t target = LastTimestampAtOrBefore(StartOfFile(file), seconds, stream.time_base);

  VideoDecoder decoder;
  HRESULT status = decoder.Open(stream);
  if (FAILED(status)) {
    return status;
  }
  const StreamFocus focus(file, stream_index);
  FramePtr frame;
  status = FindFrameOnScreen(file, stream_index, target, decoder, &frame);
  // Compared with S_OK because FAILED would let S_FALSE through, and the frame is dereferenced
  // next.
  if (status != S_OK) {
    return status;
  }
  return ConvertToBitmap(*frame, geometry, bitmap);
}

}  // namespace

HRESULT ExtractFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                       const PictureGeometry& geometry, std::vector<BYTE>* bitmap) {
  try {
    bitmap->clear();
    const HRESULT status = Extract(file, streamIndex, seconds, geometry, bitmap);
    if (status != S_OK) {
      bitmap->clear();
    }
    return status;
  } catch (const std::bad_alloc&) {
    bitmap->clear();
    return E_OUTOFMEMORY;
  }
}

}  // namespace platform::media
