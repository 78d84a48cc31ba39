#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "gdiplus/image_encoder.h"

namespace platform::gdiplus {

namespace {

constexpr int kBitDepth = 8;
constexpr std::size_t kOutputBufferBytes = 16 * 1024;
// libpng otherwise cuts the image data into chunks of 8 KiB: larger ones
// mean fewer chunk headers and fewer writes.
constexpr std::size_t kImageChunkBytes = 64 * 1024;

// What the callbacks share: where the bytes go, and why an encoding stopped.
// libpng hands the bytes over in small pieces (a chunk's length, type, data
// and check apart), so they are gathered into whole buffers for the sink.
struct PngOutput {
  ByteSink* sink = nullptr;
  Status failure = Ok;  // the sink's, when it refused bytes
  bool out_of_memory = false;
  std::size_t buffered = 0;
  std::array<BYTE, kOutputBufferBytes> buffer;
};

PngOutput& OutputOf(png_structp png) {
  return *static_cast<PngOutput*>(png_get_io_ptr(png));
}

// Passes what is buffered to the sink; false when the sink refused it.
bool PassBuffered(PngOutput& output) {
  if (output.buffered == 0) {
    return true;
  }
  output.failure = output.sink->Write(output.buffer.data(), output.buffered);
  output.buffered = 0;
  return output.failure == Ok;
}

// A refused write stops the encoding as a libpng error.
void Gather(png_structp png, png_bytep data, std::size_t size) {
  PngOutput& output = OutputOf(png);
  while (size > 0) {
    const std::size_t taken = std::min(size, output.buffer.size() - output.buffered);
    std::memcpy(output.buffer.data() + output.buffered, data, taken);
    output.buffered += taken;
    data += taken;
    size -= taken;
    if (output.buffered == output.buffer.size() && !PassBuffered(output)) {
      png_error(png, "the sink refused the bytes");
    }
  }
}

// libpng asks for a flush only at points the image does not need: the sink
// gets everything once the image is complete.
void FlushNothing(png_structp) {}

// libpng's error handler with a way back: a fatal error jumps to the setjmp
// in Compress instead of ending the process, and no message is printed.
[[noreturn]] void JumpBack(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void SayNothing(png_structp, png_const_charp) {}

// The C heap, noting a refusal so that it is told apart from other errors.
png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) {
    static_cast<PngOutput*>(png_get_mem_ptr(png))->out_of_memory = true;
  }
  return block;
}
void Free(png_structp, png_voidp block) {
  std::free(block);
}

// The write structure and its information structure, ended together by
// libpng's own function on every path. Either may be null.
class PngHandles {
 public:
  explicit PngHandles(PngOutput* output)
      : png_(png_create_write_struct_2(PNG_LIBPNG_VER_STRING, output, JumpBack, SayNothing, output,
                                       Allocate, Free)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
  ~PngHandles() { png_destroy_write_struct(&png_, &info_); }
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// Every libpng call that can fail is made in here, so that a fatal error
// lands back at this setjmp with nothing but plain values in the frame (none
// read after the jump). Returns false after an error.
bool Compress(png_structp png, png_infop info, PngOutput* output, const Bitmap& bitmap) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_set_write_fn(png, output, Gather, FlushNothing);
  png_set_compression_buffer_size(png, kImageChunkBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()),
               static_cast<png_uint_32>(bitmap.height()), kBitDepth, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Straight from the bitmap's rows, which libpng only reads: their order is
  // blue, green, red, and a 32-bit row has an unused byte after each pixel.
  png_set_bgr(png);
  if (bitmap.bytes_per_pixel() == 4) {
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  for (LONG y = 0; y < bitmap.height(); ++y) {
    png_write_row(png, bitmap.Row(y));
  }
  png_write_end(png, info);
  return PassBuffered(*output);
}

}  // namespace

Status EncodePng(const Bitmap& bitmap, ByteSink& sink) {
  PngOutput output;
  output.sink = &sink;
  const PngHandles handles(&output);
  if (handles.png() == nullptr || handles.info() == nullptr) {
    return OutOfMemory;
  }
  const bool encoded = Compress(handles.png(), handles.info(), &output, bitmap);
  if (output.failure != Ok) {
    return output.failure;  // the sink's own reason says more than "write failed"
  }
  if (encoded) {
    return Ok;
  }
  return output.out_of_memory ? OutOfMemory : GenericError;
}

}  // namespace platform::gdiplus
