// An encoder and its settings, as a save asks for them, and the encoding
// itself.
#pragma once

#include "gdiplus/bitmap.h"
#include "gdiplus/byte_sink.h"
#include "gdiplus/encoder_table.h"

namespace platform::gdiplus {

// The platform encoder's quality when none is asked for.
inline constexpr ULONG kDefaultJpegQuality = 75;
inline constexpr ULONG kBestJpegQuality = 100;

struct EncoderChoice {
  EncoderKind kind = EncoderKind::kJpeg;
  ULONG jpeg_quality = kDefaultJpegQuality;
};

// The encoder that the class identifier names, with the parameters applied:
// Ok; InvalidParameter for an unknown encoder or a quality that is not one
// Long value from 0 to kBestJpegQuality; NotImplemented for any parameter the
// encoder does not take (every one but the JPEG encoder's EncoderQuality),
// since it would silently not apply. Null parameters, or a count of 0, leave
// the defaults. Reads only the parameters Count says there are.
Status ChooseEncoder(const CLSID& encoder, const EncoderParameters* parameters,
                     EncoderChoice* choice);

// What every save checks before it touches its target, in the platform's
// order: the library running (GdiplusNotInitialized), an image, a target
// and an encoder given (InvalidParameter), then the encoder and its
// parameters as ChooseEncoder takes them. Ok with *choice filled in.
Status PrepareSave(const GpImage* image, bool has_target, const CLSID* encoder,
                   const EncoderParameters* parameters, EncoderChoice* choice);

// Encodes the whole bitmap into the sink with the encoder chosen: that
// encoder's status.
Status EncodeImage(const Bitmap& bitmap, const EncoderChoice& choice, ByteSink& sink);

}  // namespace platform::gdiplus
