/*
 * Implements the encoder listing, bitmap creation, saving and disposal, plus the malloc and free
 * wrappers, over one shared state object returned by Library(). A test assigns that state, runs
 * the code under test and then reads the counters back. The listing is a two-step exchange: the
 * size call reports a count and a byte total, and the fill call refuses a different count or a
 * block too small for the table.
 */
#include "fake_encoder_library.h"

#include <cstdlib>
#include <cstring>

extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* block);
}

namespace fake_imaging {

// Built on first use, so a wrapped malloc that runs during static initialisation already finds its
// counters.
FakeLibrary& Library() {
  static FakeLibrary library;
  return library;
}

namespace {

// Counts the terminator too: u"image/jpeg" takes (10 + 1) * 2 = 22 bytes, while a null MimeType
// takes none.
std::size_t TextBytes(const FakeEncoder& encoder) {
  return encoder.mime_type ? (encoder.mime_type->size() + 1) * sizeof(WCHAR) : 0;
}

// Laid out as the real library does: the records, then their strings.
std::size_t TableBytes(const FakeLibrary& library) {
  std::size_t bytes = library.encoders.size() * sizeof(ImageCodecInfo);
  for (const FakeEncoder& encoder : library.encoders) {
    bytes += TextBytes(encoder);
  }
  return bytes;
}

// `records` must have room for TableBytes(library) bytes, because the strings are written directly
// behind the last record.
void FillTable(const FakeLibrary& library, ImageCodecInfo* records) {
  auto* strings = reinterpret_cast<BYTE*>(records + library.encoders.size());
  for (std::size_t i = 0; i < library.encoders.size(); ++i) {
    const FakeEncoder& encoder = library.encoders[i];
    ImageCodecInfo record{};
    record.Clsid = encoder.clsid;
    if (encoder.mime_type) {
      std::memcpy(strings, encoder.mime_type->c_str(), TextBytes(encoder));
      record.MimeType = reinterpret_cast<const WCHAR*>(strings);
      strings += TextBytes(encoder);
    }
    records[i] = record;
  }
}

}  // namespace

}  // namespace fake_imaging

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  const fake_imaging::FakeLibrary& library = fake_imaging::Library();
  *numEncoders = static_cast<UINT>(library.encoders.size());
  *size = library.reported_size.value_or(static_cast<UINT>(fake_imaging::TableBytes(library)));
  return Ok;
}

Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  fake_imaging::FakeLibrary& library = fake_imaging::Library();
  ++library.fill_calls;
  // Compares with the table's real need and not with `reported_size`, so a falsified size cannot
  // make FillTable overrun the block.
  if (numEncoders != library.encoders.size() || size < fake_imaging::TableBytes(library)) {
    return InvalidParameter;
  }
  fake_imaging::FillTable(library, encoders);
  return library.fill_status;
}

namespace {

// Stands for every bitmap the fake hands out; it holds nothing.
class FakeBitmap : public GpBitmap {};
FakeBitmap the_bitmap;

}  // namespace

Status GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap) {
  if (info == nullptr || bits == nullptr || bitmap == nullptr) {
    return InvalidParameter;
  }
  ++fake_imaging::Library().bitmaps_created;
  *bitmap = &the_bitmap;
  return Ok;
}

Status GdipSaveImageToFile(GpImage* image, const WCHAR*, const CLSID* encoder,
                           const EncoderParameters*) {
  if (image == nullptr || encoder == nullptr) {
    return InvalidParameter;
  }
  fake_imaging::Library().saves.push_back(*encoder);
  return Ok;
}

Status GdipDisposeImage(GpImage* image) {
  if (image == nullptr) {
    return InvalidParameter;
  }
  ++fake_imaging::Library().bitmaps_disposed;
  return Ok;
}

// The executable is linked with --wrap=malloc and --wrap=free: these stand
// between every direct C heap call and the real allocator.
extern "C" void* __wrap_malloc(std::size_t size) {
  fake_imaging::FakeLibrary& library = fake_imaging::Library();
  // Counted before the failure check, so a refused request still shows up in `allocations` but not
  // in `unfreed`.
  ++library.allocations;
  if (library.fail_allocations) {
    return nullptr;
  }
  void* block = __real_malloc(size);
  if (block != nullptr) {
    ++library.unfreed;
  }
  return block;
}

extern "C" void __wrap_free(void* block) {
  // Freeing null is legal and matches no counted block, so it must not lower the balance.
  if (block != nullptr) {
    --fake_imaging::Library().unfreed;
  }
  __real_free(block);
}
