// The encoders a save can use: each writes a whole file of the bitmap into
// the sink.
#pragma once

#include "gdiplus/bitmap.h"
#include "gdiplus/byte_sink.h"

namespace platform::gdiplus {

// Baseline JFIF at the encoder's default settings: quality 75, chroma
// sampled 4:2:0, standard Huffman tables. Ok, the sink's failure status when
// it refused bytes, or the status of a libjpeg error. Never prints and never
// ends the process.
Status EncodeJpeg(const Bitmap& bitmap, ByteSink& sink);

// An uncompressed bottom-up BMP of the bitmap's own depth (24 or 32 bits).
// Ok or the sink's failure status.
Status EncodeBmp(const Bitmap& bitmap, ByteSink& sink);

}  // namespace platform::gdiplus
