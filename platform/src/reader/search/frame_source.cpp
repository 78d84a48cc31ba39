#include "reader/search/frame_source.h"

#include <new>

#include "picture/heap.h"
#include "picture/limits.h"
#include "platform/directshow.h"
#include "reader/colour/bitmap_conversion.h"
#include "reader/colour/dolby_vision.h"
#include "reader/colour/light_levels.h"
#include "reader/deinterlace/deinterlace.h"
#include "reader/deinterlace/field_motion.h"
#include "reader/search/frame_search.h"
#include "reader/search/keyframe_search.h"
#include "reader/search/picture_budget.h"
#include "reader/search/stream_focus.h"
#include "reader/search/target_timestamp.h"
#include "reader/search/video_decoder.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

// The decoder lives only while the frame is sought: its other pictures are
// freed before the bitmap is made, which keeps them from adding to the peak.
HRESULT FindFrame(AVFormatContext& file, int stream_index, std::int64_t target,
                  PictureBudget& budget, FramePtr* frame, std::int64_t* frame_time,
                  FrameNeighbours* neighbours) {
  VideoDecoder decoder;
  const HRESULT status = decoder.Open(*file.streams[stream_index], budget);
  if (FAILED(status)) {
    return status;
  }
  const StreamFocus focus(file, stream_index);
  return FindFrameOnScreen(file, stream_index, target, decoder, frame, frame_time, neighbours);
}

// A frame whose fields were taken at different moments is shown as the
// picture of its first field's moment; any other frame, PsF included, as it
// is. The deinterlacer wants the frames on either side: the search of a
// stream declared interlaced has kept them; for one that did not say so,
// the search runs again to keep them, which only such frames pay for.
HRESULT MakeProgressive(AVFormatContext& file, int stream_index, std::int64_t target,
                        PictureBudget& budget, FrameNeighbours* neighbours, FramePtr* frame) {
  const AVFieldOrder order = file.streams[stream_index]->codecpar->field_order;
  if (!IsFieldCoded(**frame, order) || !FieldsDiffer(**frame)) {
    return S_OK;
  }
  FrameNeighbours searched_again;
  if (neighbours == nullptr) {
    neighbours = &searched_again;
    std::int64_t frame_time = 0;
    const HRESULT status =
        FindFrame(file, stream_index, target, budget, frame, &frame_time, neighbours);
    if (status != S_OK) {
      return status;
    }
  }
  FramePtr picture;
  const HRESULT status =
      DeinterlaceFrame(**frame, IsTopFieldFirst(**frame, order), neighbours->before.get(),
                       neighbours->after.get(), &picture);
  if (status == S_OK) {
    *frame = std::move(picture);
  }
  return FAILED(status) ? status : S_OK;
}

HRESULT Extract(AVFormatContext& file, int stream_index, double seconds, FrameChoice choice,
                const picture::PictureGeometry& geometry, BYTE* bitmap, std::size_t capacity,
                double* frame_seconds) {
  if (stream_index < 0 || static_cast<unsigned>(stream_index) >= file.nb_streams ||
      !(seconds >= 0) || !picture::IsValidGeometry(geometry)) {
    return E_INVALIDARG;
  }
  if (capacity < picture::BitmapBytes(geometry)) {
    return E_OUTOFMEMORY;
  }
  const AVStream& stream = *file.streams[stream_index];
  if (!IsVideoStream(stream)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  if (stream.time_base.num <= 0 || stream.time_base.den <= 0) {
    return VFW_E_INVALID_FILE_FORMAT;
  }
  if (NeedsDolbyVisionReshaping(stream)) {
    return MEDIA_E_DOLBY_VISION_ONLY;
  }
  if (seconds > kMaxSeekSeconds) {
    return S_FALSE;
  }
  const StreamTime start = StartOfFile(file);
  std::int64_t target = LastTimestampAtOrBefore(start, seconds, stream.time_base);
  if (choice == FrameChoice::kKeyframe) {
    const HRESULT chosen = ChooseKeyframeTime(file, stream_index, target, &target);
    if (FAILED(chosen)) {
      return chosen;
    }
  }

  // Outlives the frame, whose release it counts.
  PictureBudget budget;
  FramePtr frame;
  std::int64_t frame_time = 0;
  HRESULT status;
  {
    // Kept only for frames that may be interlaced, and freed before the bitmap is made.
    FrameNeighbours neighbours;
    FrameNeighbours* kept =
        IsFieldOrderInterlaced(stream.codecpar->field_order) ? &neighbours : nullptr;
    status = FindFrame(file, stream_index, target, budget, &frame, &frame_time, kept);
    if (status == S_OK) {
      status = MakeProgressive(file, stream_index, target, budget, kept, &frame);
    }
  }
  // The decoder's pictures are gone but for the frame; what they took would
  // otherwise stay resident under the bitmap and the conversion's buffers.
  picture::GiveBackFreedHeap();
  if (status != S_OK) {
    return status;
  }
  AttachStreamLightLevels(stream, frame.get());
  status = ConvertToBitmap(*frame, geometry, bitmap);
  if (status == S_OK) {
    *frame_seconds = SecondsAfterStart(start, frame_time, stream.time_base);
  }
  return status;
}

}  // namespace

HRESULT ExtractChosenFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                             FrameChoice choice, const picture::PictureGeometry& geometry,
                             BYTE* bitmap, std::size_t capacity, double* frame_seconds) {
  *frame_seconds = 0;
  try {
    return Extract(file, streamIndex, seconds, choice, geometry, bitmap, capacity, frame_seconds);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ExtractFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                       const picture::PictureGeometry& geometry, BYTE* bitmap,
                       std::size_t capacity) {
  double frame_seconds = 0;
  return ExtractChosenFrameAt(file, streamIndex, seconds, FrameChoice::kOnScreen, geometry, bitmap,
                              capacity, &frame_seconds);
}

}  // namespace platform::reader
