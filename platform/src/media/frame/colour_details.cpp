/*
 * Settles how a frame's samples are read as colour: its own tags decide where they are set, its
 * size or pixel format where they are not. A matrix is filled in even for RGB and palette frames,
 * so has_matrix has to be checked before it is used.
 */
#include "media/frame/colour_details.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

// The smallest picture that players take for high definition.
constexpr int kHighDefinitionMinWidth = 1280;
constexpr int kStandardDefinitionMaxHeight = 576;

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
      // Reached by an unset tag and by one not listed above. A 1280x536 frame gets BT.709 for its
      // width; 720x576 stays BT.601, since 576 is not above the limit.
      return frame.width >= kHighDefinitionMinWidth || frame.height > kStandardDefinitionMaxHeight
                 ? SWS_CS_ITU709
                 : SWS_CS_ITU601;
  }
}

bool IsJpegFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      return false;
  }
}

}  // namespace

ColourDetails ColourDetailsOf(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  ColourDetails details;
  // A format libavutil does not know has no descriptor and counts as having no matrix.
  details.has_matrix = descriptor != nullptr &&
                       (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  details.matrix = MatrixOf(frame);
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

}  // namespace platform::media
