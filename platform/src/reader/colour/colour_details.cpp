/*
 * Works out how a decoded frame's samples are to be interpreted: its YUV matrix, its range, and
 * whether its light or gamut needs mapping for an SDR display. ForgetUnnamedColourCodes edits the
 * frame in place and has to run first, as the other functions switch directly on the enumeration
 * fields it cleans. Undeclared values are then filled in from the frame's size, transfer or pixel
 * format.
 */
#include "reader/colour/colour_details.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::reader {

namespace {

// The smallest picture that players take for high definition.
constexpr int kHighDefinitionMinWidth = 1280;
constexpr int kStandardDefinitionMaxHeight = 576;

// Codes not listed fall to the size rule: 1280x534 and 960x720 give BT.709, while 720x576 gives
// BT.601 because the height must exceed 576.
int MatrixOf(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return frame.width >= kHighDefinitionMinWidth || frame.height > kStandardDefinitionMaxHeight
                 ? SWS_CS_ITU709
                 : SWS_CS_ITU601;
  }
}

// Reads the field's bytes as the int they are in C, never as the enumeration
// itself, and keeps the code only where this FFmpeg names it.
template <typename Code>
void KeepNamed(Code& field, Code count, Code unspecified) {
  // The copy below moves exactly one int, so the enumeration must have that size.
  static_assert(sizeof(Code) == sizeof(int));
  int code = 0;
  std::memcpy(&code, &field, sizeof code);
  // The count is one past the last code, so a value equal to it is replaced too.
  if (code < 0 || code >= static_cast<int>(count)) {
    field = unspecified;
  }
}

bool IsHighDynamicRange(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// Relies on WithoutJpegRange changing the yuvj formats alone, which keeps their list in one place.
bool IsJpegFormat(AVPixelFormat format) {
  return WithoutJpegRange(format) != format;
}

}  // namespace

void ForgetUnnamedColourCodes(AVFrame& frame) {
  KeepNamed(frame.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  KeepNamed(frame.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  KeepNamed(frame.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  KeepNamed(frame.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
  KeepNamed(frame.chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
}

// The transfer is tested before the primaries, so a PQ frame in BT.709 primaries still gets tone
// mapping.
DisplayMapping DisplayMappingOf(const AVFrame& frame) {
  if (IsHighDynamicRange(frame.color_trc)) {
    return DisplayMapping::kToneAndGamut;
  }
  switch (frame.color_primaries) {
    case AVCOL_PRI_BT2020:
    case AVCOL_PRI_SMPTE431:
    case AVCOL_PRI_SMPTE432:
      return DisplayMapping::kGamut;
    default:
      return DisplayMapping::kNone;
  }
}

AVColorSpace AssumedColourSpace(const AVFrame& frame) {
  if (frame.colorspace != AVCOL_SPC_UNSPECIFIED && frame.colorspace != AVCOL_SPC_RESERVED) {
    return frame.colorspace;
  }
  // Has to precede the size rule, which would give a 720x480 HDR frame BT.601.
  if (IsHighDynamicRange(frame.color_trc)) {
    return AVCOL_SPC_BT2020_NCL;
  }
  return MatrixOf(frame) == SWS_CS_ITU709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

AVPixelFormat WithoutJpegRange(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    default:
      return format;
  }
}

ColourDetails ColourDetailsOf(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  ColourDetails details;
  // A format without a descriptor counts as having no matrix; the matrix field is filled in
  // regardless, so has_matrix must be checked before using it.
  details.has_matrix = descriptor != nullptr &&
                       (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  details.matrix = MatrixOf(frame);
  // A declared range wins over the format: a yuvj420p frame marked MPEG is read as video range.
  switch (frame.color_range) {
    case AVCOL_RANGE_JPEG:
      details.full_range = true;
      break;
    case AVCOL_RANGE_MPEG:
      details.full_range = false;
      break;
    default:
      details.full_range = IsJpegFormat(format);
      break;
  }
  return details;
}

}  // namespace platform::reader
