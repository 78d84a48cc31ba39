#include "platform/gdiplus.h"

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput*, GdiplusStartupOutput*) {
  *token = 0;
  return NotImplemented;
}
void GdiplusShutdown(ULONG_PTR) {}
Status GdipGetImageEncodersSize(UINT* n, UINT* s) {
  *n = 0;
  *s = 0;
  return NotImplemented;
}
Status GdipGetImageEncoders(UINT, UINT, ImageCodecInfo*) {
  return NotImplemented;
}
Status GdipCreateBitmapFromGdiDib(const BITMAPINFO*, void*, GpBitmap** b) {
  *b = nullptr;
  return NotImplemented;
}
Status GdipSaveImageToFile(GpImage*, const WCHAR*, const CLSID*, const EncoderParameters*) {
  return NotImplemented;
}
Status GdipDisposeImage(GpImage*) {
  return NotImplemented;
}
