#include "coverage_rows.h"

namespace coverage_tests {

namespace {

// Most codecs take any small picture at any rate.
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kRate = 8;
// MPEG-1 and MPEG-2 video and DV know only broadcast rates.
constexpr int kBroadcastRate = 25;
// A bare AV1 stream carries no time; FFmpeg reads it at this rate.
constexpr int kRawStreamRate = 25;
// Past the grab by half a second or more, so that the frame asked for is never the last.
constexpr int kTailFrames = 4;
// H.263 and H.261 know only the CIF family of sizes.
constexpr int kQcifWidth = 176;
constexpr int kQcifDisplayWidth = 192;
constexpr int kQcifHeight = 144;
// DNxHR's smallest picture.
constexpr int kDnxWidth = 256;
constexpr int kDnxHeight = 144;
// DV is PAL or NTSC.
constexpr int kPalWidth = 720;
constexpr int kPal4x3DisplayWidth = 768;
constexpr int kPalHeight = 576;

struct Size {
  int width = kWidth;
  int height = kHeight;
};

CoverageRow Row(const std::string& name, const std::string& extension,
                std::vector<std::string> output, int rate = kRate, Size size = {}) {
  CoverageRow row;
  row.name = name;
  row.recipe.stem = "coverage-" + name;
  row.recipe.extension = extension;
  row.recipe.width = size.width;
  row.recipe.height = size.height;
  row.recipe.rate = std::to_string(rate);
  row.recipe.frames = kGrabSecond * rate + kTailFrames;
  row.recipe.output_options = std::move(output);
  // Every frame a picture of its own: no B-frames, whose delay would shift
  // what the clip shows at the second asked for.
  row.recipe.output_options.insert(row.recipe.output_options.begin(), {"-bf", "0"});
  return row;
}

// A row whose format stores pixels that are not square, shown this wide.
CoverageRow Shown(CoverageRow row, int display_width) {
  row.display_width = display_width;
  return row;
}

std::vector<std::string> Codec(const std::string& encoder, const std::string& pixel_format,
                               std::vector<std::string> more = {}) {
  std::vector<std::string> options = {"-c:v", encoder, "-pix_fmt", pixel_format};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

const std::vector<std::string> kFineQuantiser = {"-q:v", "3"};
// Without B-frames, said so in the sequence header: otherwise the decoder
// holds each picture back by one, and a bare MPEG-2 video stream, which
// carries no time, comes out a frame late.
const std::vector<std::string> kLowDelayMpeg2 = {"-q:v", "3", "-flags", "+low_delay"};

}  // namespace

void PrintTo(const CoverageRow& row, std::ostream* out) {
  *out << row.name;
}

const std::vector<CoverageRow>& CoverageRows() {
  static const std::vector<CoverageRow> rows = {
      // The MPEG family, in program and transport streams and their kin.
      Row("MPEG1_MPG", "mpg", Codec("mpeg1video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG2_VOB", "vob", Codec("mpeg2video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG2_MTS", "mts", Codec("mpeg2video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG2_MXF", "mxf", Codec("mpeg2video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG2_WTV", "wtv", Codec("mpeg2video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG2_M2V", "m2v", Codec("mpeg2video", "yuv420p", kLowDelayMpeg2), kBroadcastRate),
      // Without low delay the decoder holds each picture back by one, and a
      // raw stream's only times are guessed from the packet that releases it.
      Row("MPEG2_Reordered_M2V", "m2v", Codec("mpeg2video", "yuv420p", kFineQuantiser),
          kBroadcastRate),
      Row("MPEG1_M1V", "m1v", Codec("mpeg1video", "yuv420p", kFineQuantiser), kBroadcastRate),
      Row("MPEG4_MP4", "mp4", Codec("mpeg4", "yuv420p", kFineQuantiser)),
      Row("MPEG4_AVI", "avi", Codec("mpeg4", "yuv420p", kFineQuantiser)),
      Row("MPEG4_M4V", "m4v", Codec("mpeg4", "yuv420p", kFineQuantiser)),
      // Microsoft's MPEG-4 relatives, in AVI and ASF.
      Row("MSMPEG4V2_AVI", "avi", Codec("msmpeg4v2", "yuv420p", kFineQuantiser)),
      Row("MSMPEG4V3_AVI", "avi", Codec("msmpeg4", "yuv420p", kFineQuantiser)),
      Row("WMV1_ASF", "wmv", Codec("wmv1", "yuv420p", kFineQuantiser)),
      Row("WMV2_ASF", "wmv", Codec("wmv2", "yuv420p", kFineQuantiser)),
      // H.263 and its kin.
      // H.263's QCIF pixels are 12:11, as in CIF television.
      Shown(Row("H263_3GP", "3gp", Codec("h263", "yuv420p", kFineQuantiser), kRate,
                {kQcifWidth, kQcifHeight}),
            kQcifDisplayWidth),
      Row("H263P_MOV", "mov", Codec("h263p", "yuv420p", kFineQuantiser)),
      Row("H261_AVI", "avi", Codec("h261", "yuv420p", kFineQuantiser), kRate,
          {kQcifWidth, kQcifHeight}),
      Row("FLV1_FLV", "flv", Codec("flv", "yuv420p", kFineQuantiser)),
      Row("RV10_RM", "rm", Codec("rv10", "yuv420p", kFineQuantiser)),
      Row("RV20_RM", "rm", Codec("rv20", "yuv420p", kFineQuantiser)),
      Row("SVQ1_MOV", "mov", Codec("svq1", "yuv410p", kFineQuantiser)),
      // The web's codecs.
      Row("Theora_OGG", "ogv", Codec("libtheora", "yuv420p", {"-q:v", "8"})),
      Row("VP8_WebM", "webm", Codec("libvpx", "yuv420p", {"-b:v", "1M"})),
      Row("VP8_OGG", "ogv", Codec("libvpx", "yuv420p", {"-b:v", "1M"})),
      Row("VP9_IVF", "ivf",
          Codec("libvpx-vp9", "yuv420p",
                {"-b:v", "1M", "-deadline", "realtime", "-cpu-used", "8"})),
      Row("AV1_OBU", "obu",
          Codec("libaom-av1", "yuv420p", {"-cpu-used", "8", "-crf", "30", "-b:v", "0"}),
          kRawStreamRate),
      Row("AV1_MKV", "mkv",
          Codec("libaom-av1", "yuv420p", {"-cpu-used", "8", "-crf", "30", "-b:v", "0"})),
      Row("H264_MP4", "mp4", Codec("libx264", "yuv420p")),
      Row("H264_FLV", "flv", Codec("libx264", "yuv420p")),
      Row("H264_M2TS", "m2ts", Codec("libx264", "yuv420p")),
      Row("H264_WTV", "wtv", Codec("libx264", "yuv420p")),
      Row("HEVC_MKV", "mkv", Codec("libx265", "yuv420p", {"-x265-params", "log-level=error"})),
      // Production and intermediate codecs.
      Row("ProRes_MOV", "mov", Codec("prores_ks", "yuv422p10le")),
      Row("DNxHR_MOV", "mov", Codec("dnxhd", "yuv422p", {"-profile:v", "dnxhr_lb"}), kRate,
          {kDnxWidth, kDnxHeight}),
      Row("DNxHR_MXF", "mxf", Codec("dnxhd", "yuv422p", {"-profile:v", "dnxhr_lb"}), kBroadcastRate,
          {kDnxWidth, kDnxHeight}),
      Row("CineForm_MOV", "mov", Codec("cfhd", "yuv422p10le")),
      // DV says 4:3 or 16:9, never square: 4:3 PAL pixels are 16:15.
      Shown(
          Row("DV_DV", "dv", Codec("dvvideo", "yuv420p"), kBroadcastRate, {kPalWidth, kPalHeight}),
          kPal4x3DisplayWidth),
      Shown(Row("DV_AVI", "avi", Codec("dvvideo", "yuv420p"), kBroadcastRate,
                {kPalWidth, kPalHeight}),
            kPal4x3DisplayWidth),
      Row("MJPEG_AVI", "avi", Codec("mjpeg", "yuvj420p", kFineQuantiser)),
      Row("JPEG2000_MOV", "mov", Codec("jpeg2000", "yuv420p")),
      // The VC-2 encoder marks no packet as a keyframe, which Matroska and NUT
      // keep; QuickTime calls every sample one.
      Row("Dirac_MOV", "mov", Codec("vc2", "yuv420p", {"-b:v", "300k"})),
      Row("SpeedHQ_AVI", "avi", Codec("speedhq", "yuv420p")),
      Row("Hap_MOV", "mov", Codec("hap", "rgba")),
      // Lossless and uncompressed.
      Row("HuffYUV_AVI", "avi", Codec("huffyuv", "yuv422p")),
      Row("FFV1_MKV", "mkv", Codec("ffv1", "yuv420p")),
      Row("FFV1_NUT", "nut", Codec("ffv1", "yuv420p")),
      Row("UtVideo_AVI", "avi", Codec("utvideo", "yuv420p")),
      Row("MagicYUV_MKV", "mkv", Codec("magicyuv", "yuv420p")),
      Row("JPEGLS_AVI", "avi", Codec("jpegls", "rgb24")),
      Row("PNG_MOV", "mov", Codec("png", "rgb24")),
      Row("QTRLE_MOV", "mov", Codec("qtrle", "rgb24")),
      Row("Raw_AVI", "avi", Codec("rawvideo", "yuv420p")),
      Row("Raw_Y4M", "y4m", {"-pix_fmt", "yuv420p"}),
      Row("V210_MOV", "mov", Codec("v210", "yuv422p10le")),
      // Older and screen codecs.
      Row("Cinepak_AVI", "avi", Codec("cinepak", "rgb24")),
      Row("Cinepak_MOV", "mov", Codec("cinepak", "rgb24")),
      Row("Snow_NUT", "nut", Codec("snow", "yuv420p", kFineQuantiser)),
      Row("Snow_AVI", "avi", Codec("snow", "yuv420p", kFineQuantiser)),
      Row("ASV2_AVI", "avi", Codec("asv2", "yuv420p", kFineQuantiser)),
      Row("MSVideo1_AVI", "avi", Codec("msvideo1", "rgb555le")),
      Row("ZMBV_AVI", "avi", Codec("zmbv", "bgr24")),
      Row("FlashSV_FLV", "flv", Codec("flashsv", "bgr24")),
  };
  return rows;
}

}  // namespace coverage_tests
