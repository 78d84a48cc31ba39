// Writing one captured frame as a picture of a chosen format, to a file or
// into memory.
#pragma once

#include <memory>
#include <string>

#include "imaging/picture_encoding.h"
#include "platform/gdiplus.h"

// Encodes the frame with the installed encoder of the format's MIME type and
// saves it to outputPath, whole or not at all. Takes ownership of the pixels,
// which must hold at least the rows the header describes. The save's status,
// that of making the bitmap, or UnknownImageFormat when no encoder of the
// format is installed. Needs a started imaging library.
Status SaveFrameToFile(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                       const PictureEncoding& encoding, LPCWSTR outputPath);

// The same encoding into *picture, which holds the whole picture on Ok and is
// left empty otherwise (OutOfMemory when no memory stream can be made).
Status EncodeFrameInMemory(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                           const PictureEncoding& encoding, std::string* picture);
