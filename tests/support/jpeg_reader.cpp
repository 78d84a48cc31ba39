/*
 * Reads JPEG files back into RGB pixels with libjpeg. ReadJpegFile loads the whole file into
 * memory and Decode unpacks it row by row; a fatal libjpeg error jumps back into Decode, which
 * then returns false. LooksLikeJpeg reads only the first bytes and decodes nothing.
 */
#include "support/jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace test_support {

namespace {

struct ErrorManager {
  // Must stay the first member: OnError casts the jpeg_error_mgr pointer back to the whole
  // ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

// libjpeg requires that error_exit does not return, and its default ends the process, so this
// jumps to the setjmp in Decode.
void OnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void OnMessage(j_common_ptr, int) {}

// Decodes into *image; false on any libjpeg error, including a warning about
// corrupt or truncated data.
bool Decode(const std::vector<unsigned char>& bytes, RgbImage* image) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  // Set before the first call that can raise an error, since OnError needs a valid place to jump
  // to.
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Has to stand between reading the header, which sets a default, and starting the decompression.
  // It makes each pixel 3 bytes, as the buffer size assumes.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->rgb.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &image->rgb[static_cast<std::size_t>(info.output_scanline) * image->width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const bool clean = errors.base.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean;
}

}  // namespace

std::optional<RgbImage> ReadJpegFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    return std::nullopt;
  }
  RgbImage image;
  if (!Decode(bytes, &image)) {
    return std::nullopt;
  }
  return image;
}

// A missing file or one under 4 bytes gives false.
bool LooksLikeJpeg(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[4] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in.gcount() == 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace test_support
