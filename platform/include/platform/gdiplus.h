// The imaging library's flat interface: start-up, encoders, bitmaps, saving.
#pragma once

#include "platform/stream.h"
#include "platform/types.h"

enum GpStatus {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
using Status = GpStatus;

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = void (*)(DebugEventLevel level, char* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT32 GdiplusVersion;  // 1
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// Starts the library; every other call needs it started. Each successful
// start-up hands out a token that GdiplusShutdown takes back. The library
// runs no background thread: NotImplemented when asked to suppress it, and
// *output, when given, receives no hooks (both null).
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};

// A caller with more than one parameter allocates room for Count of them.
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// The type of an encoder parameter's values.
enum EncoderParameterValueType : ULONG {
  EncoderParameterValueTypeByte = 1,
  EncoderParameterValueTypeASCII = 2,
  EncoderParameterValueTypeShort = 3,
  EncoderParameterValueTypeLong = 4,  // ULONG
  EncoderParameterValueTypeRational = 5,
  EncoderParameterValueTypeLongRange = 6,
  EncoderParameterValueTypeUndefined = 7,
  EncoderParameterValueTypeRationalRange = 8,
  EncoderParameterValueTypePointer = 9,
};

// The JPEG encoder's quality: one Long value from 0 (smallest file) to 100
// (best picture). {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
inline constexpr GUID EncoderQuality = {
    0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

class GpImage {
 protected:
  GpImage() = default;
  ~GpImage() = default;
};

class GpBitmap : public GpImage {
 protected:
  GpBitmap() = default;
  ~GpBitmap() = default;
};

// The number of installed encoders and the byte size of the block that holds
// their table (the records, then the strings they point to).
Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
// Fills the block; InvalidParameter unless count and size are those reported.
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// A bitmap over the pixels that the header describes (uncompressed 24- or
// 32-bit, bottom-up or top-down, rows padded to 4 bytes). The pixels are
// not copied: the caller keeps them, unchanged, until the bitmap is
// disposed of. No more than the rows the header describes are read.
Status GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap);

// Writes the image to the file with the encoder. The file at the path holds
// either the complete new image or what it held before. The JPEG encoder
// takes EncoderQuality; a parameter the encoder does not take is
// NotImplemented, a value out of its range InvalidParameter, and nothing is
// written then.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                           const EncoderParameters* parameters);
// Writes the image into the stream at its current position, with the encoder
// and parameters as GdipSaveImageToFile takes them. The stream may hold part
// of an image after a failure: Win32Error when it refused bytes. The caller
// keeps its reference.
Status GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                             const EncoderParameters* parameters);
Status GdipDisposeImage(GpImage* image);
