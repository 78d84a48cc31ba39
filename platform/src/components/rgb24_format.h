// The format the detector's sample grabber is connected with.
#pragma once

#include "picture/geometry.h"
#include "platform/directshow.h"

namespace platform::components {

// Fills *format for frames of the picture's upright size as the frame source
// delivers them: an uncompressed 24-bit bottom-up bitmap (positive height,
// BI_RGB, one plane, rows of BitmapStride(width) bytes, biSizeImage the
// whole bitmap), with the stream's frame time. E_INVALIDARG for a size that
// is not positive; E_OUTOFMEMORY when one bitmap would not fit a sample
// (more bytes than a LONG counts).
HRESULT DescribeRgb24Frame(const picture::PictureGeometry& geometry, REFERENCE_TIME frameTime,
                           VIDEOINFOHEADER* format);

// Fills every field of *type for a connection with that format:
// MEDIATYPE_Video / MEDIASUBTYPE_RGB24 / FORMAT_VideoInfo, fixed-size
// uncompressed samples, a copy of the format from CoTaskMemAlloc, no pUnk.
// E_OUTOFMEMORY leaves *type untouched.
HRESULT DescribeRgb24MediaType(const VIDEOINFOHEADER& format, AM_MEDIA_TYPE* type);

}  // namespace platform::components
