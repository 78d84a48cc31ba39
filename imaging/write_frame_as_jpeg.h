// Writing one captured frame as a JPEG file.
#pragma once

#include <memory>

#include "platform/types.h"

// Encodes the frame with the installed "image/jpeg" encoder at its default
// settings and saves it to outputPath. Takes ownership of the pixels, which
// must hold at least the rows the header describes. Reports nothing: whether
// a file was written is seen only on disk. Needs a started imaging library.
void WriteFrameAsJpeg(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                      LPCWSTR outputPath);
