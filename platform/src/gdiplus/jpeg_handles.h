// Owning handles for libjpeg objects, each ended with the library's own
// function.
#pragma once

#include <cstdio>
#include <memory>

// First: jpeglib.h defines TRUE and FALSE as macros, which would break the
// platform's own constants if they came later.
#include "platform/types.h"

#include <jpeglib.h>

namespace platform::gdiplus {

// Ends a compression object that lives in its owner's frame: the deleter
// releases what libjpeg allocated for it, not the object itself. Safe on a
// zero-filled object whose creation never ran or failed.
struct CompressionDestroyer {
  void operator()(jpeg_compress_struct* compression) const { jpeg_destroy_compress(compression); }
};
using CompressionPtr = std::unique_ptr<jpeg_compress_struct, CompressionDestroyer>;

}  // namespace platform::gdiplus
