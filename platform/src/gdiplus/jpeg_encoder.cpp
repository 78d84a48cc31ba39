#include <csetjmp>
#include <cstdio>

// Before libjpeg's headers (see jpeg_handles.h).
#include "gdiplus/image_encoder.h"
#include "gdiplus/jpeg_handles.h"

#include <jerror.h>

namespace platform::gdiplus {

namespace {

// The platform encoder's settings, applied to every save.
constexpr int kLumaSampling = 2;  // 4:2:0: luma at twice the chroma rate across and down
constexpr int kChromaSampling = 1;
constexpr int kLumaComponent = 0;
constexpr int kComponents = 3;
constexpr std::size_t kOutputBufferBytes = 16 * 1024;

// libjpeg's error manager with a way back: a fatal error jumps to the setjmp
// in Compress instead of ending the process, and no message is ever
// formatted or printed.
struct SilentErrors {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<SilentErrors*>(info->err)->escape, 1);
}
void SayNothing(j_common_ptr) {}
void SayNothingAtLevel(j_common_ptr, int) {}

// Hands the compressed bytes to the sink a buffer at a time. A refused write
// keeps the sink's status and stops the compression as a libjpeg error.
struct SinkDestination {
  jpeg_destination_mgr base;
  ByteSink* sink;
  Status failure;
  JOCTET buffer[kOutputBufferBytes];
};

SinkDestination& DestinationOf(j_compress_ptr info) {
  return *reinterpret_cast<SinkDestination*>(info->dest);
}

void Pass(j_compress_ptr info, std::size_t bytes) {
  SinkDestination& destination = DestinationOf(info);
  destination.failure = destination.sink->Write(destination.buffer, bytes);
  if (destination.failure != Ok) {
    info->err->msg_code = JERR_FILE_WRITE;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

void StartBuffer(j_compress_ptr info) {
  SinkDestination& destination = DestinationOf(info);
  destination.base.next_output_byte = destination.buffer;
  destination.base.free_in_buffer = kOutputBufferBytes;
}

// libjpeg calls this with the buffer full, whatever free_in_buffer says.
boolean PassFullBuffer(j_compress_ptr info) {
  Pass(info, kOutputBufferBytes);
  StartBuffer(info);
  return TRUE;
}

void PassRest(j_compress_ptr info) {
  Pass(info, kOutputBufferBytes - DestinationOf(info).base.free_in_buffer);
}

// libjpeg's message codes as statuses; 0 is no error.
Status StatusFromJpegError(int code) {
  switch (code) {
    case 0:
      return Ok;
    case JERR_OUT_OF_MEMORY:
      return OutOfMemory;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
    case JERR_EMPTY_IMAGE:
      return InvalidParameter;
    case JERR_FILE_WRITE:
      return Win32Error;
    default:
      return GenericError;
  }
}

// Every libjpeg call that can fail is made in here, so that a fatal error
// lands back at this setjmp with nothing but plain values in the frame (none
// read after the jump). The caller owns the object and destroys it on every
// path. Returns 0, or libjpeg's message code for the error.
int Compress(jpeg_compress_struct* info, SinkDestination* destination, const Bitmap& bitmap,
             int quality) {
  if (setjmp(reinterpret_cast<SilentErrors*>(info->err)->escape) != 0) {
    return info->err->msg_code;
  }
  jpeg_create_compress(info);
  info->dest = &destination->base;
  info->image_width = static_cast<JDIMENSION>(bitmap.width());
  info->image_height = static_cast<JDIMENSION>(bitmap.height());
  info->input_components = bitmap.bytes_per_pixel();
  info->in_color_space = bitmap.bytes_per_pixel() == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  // Stated rather than left to the library's defaults, which they match.
  for (int c = 0; c < kComponents; ++c) {
    const int sampling = c == kLumaComponent ? kLumaSampling : kChromaSampling;
    info->comp_info[c].h_samp_factor = sampling;
    info->comp_info[c].v_samp_factor = sampling;
  }
  info->write_JFIF_header = TRUE;
  info->optimize_coding = FALSE;
  jpeg_start_compress(info, TRUE);
  // Straight from the bitmap's rows: libjpeg only reads them.
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.Row(static_cast<LONG>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return 0;
}

}  // namespace

Status EncodeJpeg(const Bitmap& bitmap, int quality, ByteSink& sink) {
  SilentErrors errors{};
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.output_message = SayNothing;
  errors.base.emit_message = SayNothingAtLevel;

  SinkDestination destination{};
  destination.base.init_destination = StartBuffer;
  destination.base.empty_output_buffer = PassFullBuffer;
  destination.base.term_destination = PassRest;
  destination.sink = &sink;
  destination.failure = Ok;

  // Owned from here, before its creation: destroying a zero-filled object is
  // safe, so every path out, a failed creation included, ends it.
  const CompressionPtr compression(&info);
  const int error = Compress(&info, &destination, bitmap, quality);
  if (destination.failure != Ok) {
    return destination.failure;  // the sink's own reason says more than "write failed"
  }
  return StatusFromJpegError(error);
}

}  // namespace platform::gdiplus
