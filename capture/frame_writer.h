// What a grab does with the frame it takes.
#pragma once

#include <memory>

#include "capture/picture_size.h"
#include "platform/types.h"

class FrameWriter {
 public:
  // The size to take the frame at, given its upright size as the grab's
  // graph delivers it. That size itself, the default, takes the graph's own
  // frame; any other has the detector scale the frame to it. Called at most
  // once a grab, before Write.
  virtual PictureSize ChooseSize(PictureSize delivered) { return delivered; }

  // Takes a complete frame: the pixels hold every row the header describes.
  // Called at most once a grab, and not at all when no frame was taken.
  virtual void Write(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels) = 0;

 protected:
  FrameWriter() = default;
  ~FrameWriter() = default;
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
};
