/*
 * Turns a captured frame into an encoded picture in two stages: a shared preparation makes the
 * bitmap and picks the encoder, then the save goes to a file or to a memory stream. Either route
 * stops at the first failed stage and returns its status.
 */
#include "imaging/save_frame.h"

#include "common/owned_interface.h"
#include "imaging/find_encoder.h"
#include "imaging/memory_stream.h"

namespace {

struct DisposeBitmap {
  void operator()(GpBitmap* bitmap) const { GdipDisposeImage(bitmap); }
};
using OwnedBitmap = std::unique_ptr<GpBitmap, DisposeBitmap>;

LPCWSTR MimeType(PictureFormat format) {
  return format == PictureFormat::kPng ? u"image/png" : u"image/jpeg";
}

// The bitmap over the frame, the encoder for the format and its parameters,
// each checked before anything is written. The pixels must outlive the
// bitmap.
class PreparedSave {
 public:
  PreparedSave(const BITMAPINFOHEADER& header, BYTE* pixels, const PictureEncoding& encoding) {
    // The frame's header stands where the library expects a BITMAPINFO: the
    // uncompressed 24- and 32-bit frames it describes have no colour table.
    GpBitmap* created = nullptr;
    status_ =
        GdipCreateBitmapFromGdiDib(reinterpret_cast<const BITMAPINFO*>(&header), pixels, &created);
    // Owned before the status is examined, so every path disposes of a bitmap that was made; a
    // null handle is never passed to the deleter.
    bitmap_.reset(created);
    if (status_ == Ok && FindEncoderByMimeType(MimeType(encoding.format), &encoder_) < 0) {
      status_ = UnknownImageFormat;
    }
    if (encoding.jpeg_quality) {
      // The parameter entry stores the address of this value, so it has to be a member that lasts
      // until the save, not a local.
      quality_ = *encoding.jpeg_quality;
      parameters_.Count = 1;
      parameters_.Parameter[0] = {EncoderQuality, 1, EncoderParameterValueTypeLong, &quality_};
    }
  }
  // A copy's parameters would still point at the quality inside the original object.
  PreparedSave(const PreparedSave&) = delete;
  PreparedSave& operator=(const PreparedSave&) = delete;

  Status status() const { return status_; }
  GpBitmap* bitmap() const { return bitmap_.get(); }
  const CLSID* encoder() const { return &encoder_; }
  const EncoderParameters* parameters() const {
    // Null when no quality was chosen, which leaves the encoder at its defaults.
    return parameters_.Count != 0 ? &parameters_ : nullptr;
  }

 private:
  Status status_ = Ok;
  OwnedBitmap bitmap_;
  CLSID encoder_{};
  ULONG quality_ = 0;
  EncoderParameters parameters_{};
};

}  // namespace

Status SaveFrameToFile(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                       const PictureEncoding& encoding, LPCWSTR outputPath) {
  // As a local, this is destroyed before the pixels parameter, so the bitmap never outlasts the
  // memory it reads.
  const PreparedSave save(header, pixels.get(), encoding);
  if (save.status() != Ok) {
    return save.status();
  }
  return GdipSaveImageToFile(save.bitmap(), outputPath, save.encoder(), save.parameters());
}

Status EncodeFrameInMemory(const BITMAPINFOHEADER& header, std::unique_ptr<BYTE[]> pixels,
                           const PictureEncoding& encoding, std::string* picture) {
  // Cleared up front so that each early return leaves it empty.
  picture->clear();
  const PreparedSave save(header, pixels.get(), encoding);
  if (save.status() != Ok) {
    return save.status();
  }
  OwnedInterface<IStream> stream;
  *stream.Receive() = MemoryStream::Create();
  if (!stream) {
    return OutOfMemory;
  }
  const Status status =
      GdipSaveImageToStream(save.bitmap(), stream.Get(), save.encoder(), save.parameters());
  // The cast holds because the stream was created above as a MemoryStream. Its bytes are copied
  // out before the owner releases it, and whatever a failed save wrote is dropped with it.
  if (status == Ok) {
    *picture = static_cast<MemoryStream*>(stream.Get())->bytes();
  }
  return status;
}
