// The encoders a save can use: each writes a whole file of the bitmap into
// the sink.
#pragma once

#include "gdiplus/bitmap.h"
#include "gdiplus/byte_sink.h"

namespace platform::gdiplus {

// Baseline JFIF at the platform encoder's settings: libjpeg's quantisation
// tables scaled to `quality` (0 to 100; the platform's default is 75), chroma
// sampled 4:2:0, standard Huffman tables. Ok, the sink's failure status when
// it refused bytes, or the status of a libjpeg error. Never prints and never
// ends the process.
Status EncodeJpeg(const Bitmap& bitmap, int quality, ByteSink& sink);

// A non-interlaced 8-bit RGB PNG of the bitmap (a 32-bit bitmap's unused byte
// left out), at zlib's default compression with libpng's adaptive filters.
// Ok, the sink's failure status when it refused bytes, OutOfMemory, or
// GenericError for another libpng error. Never prints and never ends the
// process.
Status EncodePng(const Bitmap& bitmap, ByteSink& sink);

}  // namespace platform::gdiplus
