// Taking the frame on screen at a moment out of a video stream, as an
// upright 24-bit bitmap.
#pragma once

#include <cstddef>
#include <vector>

#include "media/av_handles.h"
#include "platform/types.h"

namespace platform::media {

// The picture a video stream shows, as a player presents it.
struct PictureGeometry {
  int width = 0;          // of the upright picture
  int height = 0;         // of the upright picture
  int rotation = 0;       // clockwise degrees that turn a decoded picture upright: 0, 90, 180, 270
  bool mirrored = false;  // flipped left to right before turning
};

// Bytes in one row of a 24-bit bitmap of this width: padded to 4.
std::size_t BitmapStride(int width);

// The upright geometry of the stream's pictures, from its coded size and
// display matrix. A failure status for a stream that is not video or whose
// size cannot be real (zero, or beyond what a video frame can sensibly have).
HRESULT DescribePicture(const AVStream& stream, PictureGeometry* geometry);

// Decodes the frame on screen at `seconds`, counted from the start of the
// file, and stores it in *bitmap as a bottom-up 24-bit BGR bitmap of the
// geometry's size (BitmapStride(width) × height bytes). S_OK with a frame;
// S_FALSE and an empty bitmap when no frame is on screen then (at or past the
// end of the last one); a failure status when the stream cannot be decoded.
// Seeks and reads in `file`, which stays open and owned by the caller.
HRESULT ExtractFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                       const PictureGeometry& geometry, std::vector<BYTE>* bitmap);

}  // namespace platform::media
