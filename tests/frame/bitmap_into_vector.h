// The frame engine's picture into a vector, for tests that read it whole.
#pragma once

#include <new>
#include <vector>

#include "picture/geometry.h"
#include "reader/search/frame_source.h"

namespace platform::reader {

// ExtractFrameAt into a vector sized to the bitmap: empty unless the status
// is S_OK. E_INVALIDARG for a geometry ExtractFrameAt refuses too, before
// anything is allocated.
inline HRESULT ExtractFrameAt(AVFormatContext& file, int streamIndex, double seconds,
                              const picture::PictureGeometry& geometry, std::vector<BYTE>* bitmap) {
  bitmap->clear();
  if (!picture::IsValidGeometry(geometry)) {
    return E_INVALIDARG;
  }
  try {
    bitmap->resize(picture::BitmapBytes(geometry));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT status =
      ExtractFrameAt(file, streamIndex, seconds, geometry, bitmap->data(), bitmap->size());
  if (status != S_OK) {
    bitmap->clear();
  }
  return status;
}

}  // namespace platform::reader
