#include "gdiplus/encoder_table.h"

#include <array>
#include <cstring>

#include "gdiplus/library_state.h"
#include "platform/crt.h"

namespace platform::gdiplus {

namespace {

constexpr DWORD kCodecVersion = 1;
constexpr std::size_t kLongestSignature = 8;  // PNG's

struct EncoderDescription {
  EncoderKind kind;
  CLSID clsid;
  GUID format;
  const WCHAR* codec_name;
  const WCHAR* format_description;
  const WCHAR* filename_extension;
  const WCHAR* mime_type;
  DWORD flags;
  // One signature: the first signature_size bytes are those a file of this
  // format starts with.
  std::array<BYTE, kLongestSignature> signature;
  DWORD signature_size;
};

constexpr DWORD kSignatureCount = 1;
// Every byte of a signature counts.
constexpr BYTE kSignatureMaskByte = 0xFF;

// Built in, encoding only: this library reads no image files.
constexpr DWORD kEncoderFlags =
    ImageCodecFlagsEncoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;

// The platform's published identifiers, so that callers holding them find
// the same encoders here; listed in the platform's order.
constexpr std::array<EncoderDescription, 2> kEncoders = {{
    {EncoderKind::kJpeg,
     {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     u"Built-in JPEG Codec",
     u"JPEG",
     u"*.JPG;*.JPEG;*.JPE;*.JFIF",
     u"image/jpeg",
     kEncoderFlags,
     {0xFF, 0xD8},
     2},
    {EncoderKind::kPng,
     {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     u"Built-in PNG Codec",
     u"PNG",
     u"*.PNG",
     u"image/png",
     kEncoderFlags,
     {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
     8},
}};

std::size_t WideBytes(const WCHAR* text) {
  return (crt::wcslen(text) + 1) * sizeof(WCHAR);
}

// The records, then every string they point to, then the signature bytes
// (pattern and mask): strings stay aligned for their code units, and the
// bytes need no alignment.
std::size_t TableBytes() {
  std::size_t bytes = kEncoders.size() * sizeof(ImageCodecInfo);
  for (const EncoderDescription& encoder : kEncoders) {
    bytes += WideBytes(encoder.codec_name) + WideBytes(encoder.format_description) +
             WideBytes(encoder.filename_extension) + WideBytes(encoder.mime_type);
    bytes += 2 * std::size_t{encoder.signature_size};  // pattern and mask
  }
  return bytes;
}

// Appends to the block behind the records; each call hands back where its
// copy starts.
class BlockWriter {
 public:
  explicit BlockWriter(BYTE* next) : next_(next) {}

  const WCHAR* Text(const WCHAR* text) {
    const std::size_t bytes = WideBytes(text);
    std::memcpy(next_, text, bytes);
    return reinterpret_cast<const WCHAR*>(Advance(bytes));
  }
  const BYTE* Bytes(const BYTE* bytes, std::size_t size) {
    std::memcpy(next_, bytes, size);
    return Advance(size);
  }
  const BYTE* Repeated(BYTE value, std::size_t size) {
    std::memset(next_, value, size);
    return Advance(size);
  }

 private:
  BYTE* Advance(std::size_t bytes) {
    BYTE* start = next_;
    next_ += bytes;
    return start;
  }
  BYTE* next_;
};

void FillTable(ImageCodecInfo* records) {
  BlockWriter strings(reinterpret_cast<BYTE*>(records + kEncoders.size()));
  for (std::size_t i = 0; i < kEncoders.size(); ++i) {
    const EncoderDescription& encoder = kEncoders[i];
    ImageCodecInfo& record = records[i];
    record.Clsid = encoder.clsid;
    record.FormatID = encoder.format;
    record.CodecName = strings.Text(encoder.codec_name);
    record.DllName = nullptr;  // built in: no module of its own
    record.FormatDescription = strings.Text(encoder.format_description);
    record.FilenameExtension = strings.Text(encoder.filename_extension);
    record.MimeType = strings.Text(encoder.mime_type);
    record.Flags = encoder.flags;
    record.Version = kCodecVersion;
    record.SigCount = kSignatureCount;
    record.SigSize = encoder.signature_size;
  }
  // The signature bytes go last, after all strings.
  for (std::size_t i = 0; i < kEncoders.size(); ++i) {
    const EncoderDescription& encoder = kEncoders[i];
    records[i].SigPattern = strings.Bytes(encoder.signature.data(), encoder.signature_size);
    records[i].SigMask = strings.Repeated(kSignatureMaskByte, encoder.signature_size);
  }
}

}  // namespace

bool FindEncoderKind(const CLSID& encoder, EncoderKind* kind) {
  for (const EncoderDescription& description : kEncoders) {
    if (IsEqualGUID(description.clsid, encoder)) {
      *kind = description.kind;
      return true;
    }
  }
  return false;
}

}  // namespace platform::gdiplus

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  if (!platform::gdiplus::IsLibraryStarted()) {
    return GdiplusNotInitialized;
  }
  if (numEncoders == nullptr || size == nullptr) {
    return InvalidParameter;
  }
  *numEncoders = static_cast<UINT>(platform::gdiplus::kEncoders.size());
  *size = static_cast<UINT>(platform::gdiplus::TableBytes());
  return Ok;
}

Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  if (!platform::gdiplus::IsLibraryStarted()) {
    return GdiplusNotInitialized;
  }
  if (encoders == nullptr || numEncoders != platform::gdiplus::kEncoders.size() ||
      size != platform::gdiplus::TableBytes()) {
    return InvalidParameter;
  }
  platform::gdiplus::FillTable(encoders);
  return Ok;
}
