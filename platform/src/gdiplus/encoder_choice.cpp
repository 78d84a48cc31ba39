#include "gdiplus/encoder_choice.h"

#include "gdiplus/image_encoder.h"
#include "gdiplus/library_state.h"

namespace platform::gdiplus {

namespace {

// A quality asked for in the platform's shape: exactly one Long value.
Status ReadQuality(const EncoderParameter& parameter, ULONG* quality) {
  if (parameter.Type != EncoderParameterValueTypeLong || parameter.NumberOfValues != 1 ||
      parameter.Value == nullptr) {
    return InvalidParameter;
  }
  const ULONG asked = *static_cast<const ULONG*>(parameter.Value);
  if (asked > kBestJpegQuality) {
    return InvalidParameter;
  }
  *quality = asked;
  return Ok;
}

}  // namespace

Status ChooseEncoder(const CLSID& encoder, const EncoderParameters* parameters,
                     EncoderChoice* choice) {
  EncoderChoice chosen;
  if (!FindEncoderKind(encoder, &chosen.kind)) {
    return InvalidParameter;
  }
  const UINT count = parameters != nullptr ? parameters->Count : 0;
  for (UINT i = 0; i < count; ++i) {
    const EncoderParameter& parameter = parameters->Parameter[i];
    if (chosen.kind != EncoderKind::kJpeg || !IsEqualGUID(parameter.Guid, EncoderQuality)) {
      return NotImplemented;
    }
    const Status status = ReadQuality(parameter, &chosen.jpeg_quality);
    if (status != Ok) {
      return status;
    }
  }
  *choice = chosen;
  return Ok;
}

Status PrepareSave(const GpImage* image, bool has_target, const CLSID* encoder,
                   const EncoderParameters* parameters, EncoderChoice* choice) {
  if (!IsLibraryStarted()) {
    return GdiplusNotInitialized;
  }
  if (image == nullptr || !has_target || encoder == nullptr) {
    return InvalidParameter;
  }
  return ChooseEncoder(*encoder, parameters, choice);
}

Status EncodeImage(const Bitmap& bitmap, const EncoderChoice& choice, ByteSink& sink) {
  switch (choice.kind) {
    case EncoderKind::kJpeg:
      return EncodeJpeg(bitmap, static_cast<int>(choice.jpeg_quality), sink);
    case EncoderKind::kPng:
      return EncodePng(bitmap, sink);
  }
  return InvalidParameter;
}

}  // namespace platform::gdiplus
