// The encoders this imaging library installs, and how a save finds one.
#pragma once

#include "platform/gdiplus.h"

namespace platform::gdiplus {

// The platform's codec flag bits, as ImageCodecInfo::Flags carries them.
enum ImageCodecFlags : DWORD {
  ImageCodecFlagsEncoder = 0x00000001,
  ImageCodecFlagsDecoder = 0x00000002,
  ImageCodecFlagsSupportBitmap = 0x00000004,
  ImageCodecFlagsSupportVector = 0x00000008,
  ImageCodecFlagsSeekableEncode = 0x00000010,
  ImageCodecFlagsBlockingDecode = 0x00000020,
  ImageCodecFlagsBuiltin = 0x00010000,
  ImageCodecFlagsSystem = 0x00020000,
  ImageCodecFlagsUser = 0x00040000,
};

enum class EncoderKind { kJpeg, kPng };

// The encoder that the class identifier names; false for any other value.
bool FindEncoderKind(const CLSID& encoder, EncoderKind* kind);

}  // namespace platform::gdiplus
