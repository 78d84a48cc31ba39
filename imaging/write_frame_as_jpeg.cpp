#include "imaging/write_frame_as_jpeg.h"

void WriteFrameAsJpeg(const BITMAPINFOHEADER&, std::unique_ptr<BYTE[]>, LPCWSTR) {}
