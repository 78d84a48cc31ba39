// The imaging library's flat interface: start-up, encoders, bitmaps, saving.
#pragma once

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

struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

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
// copied; no more than the rows the header describes are read.
Status GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap);

// Writes the image to the file with the encoder. The file at the path holds
// either the complete new image or what it held before.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                           const EncoderParameters* parameters);
Status GdipDisposeImage(GpImage* image);
