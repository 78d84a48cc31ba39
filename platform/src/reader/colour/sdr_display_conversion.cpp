#include "reader/colour/sdr_display_conversion.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/directshow.h"
#include "reader/colour/colour_details.h"
#include "reader/colour/gamut_mapping.h"
#include "reader/colour/light_levels.h"
#include "reader/colour/tone_curve.h"
#include "reader/colour/zimg_handles.h"
#include "reader/geometry/bitmap_orientation.h"

namespace platform::reader {

namespace {

constexpr int kRgbPlanes = 3;
constexpr int kBytesPerPixel = 3;
// zimg's planes for the CPU it picks by itself (ZIMG_CPU_AUTO) start at
// multiples of 32 bytes; a decoder's frames do, but a cropped one may not.
constexpr std::uintptr_t kSourceAlignment = 32;
// The picture is converted this many rows at a time, so that the buffers
// stay small and in the processor's caches whatever the picture's size.
constexpr int kStripeRows = 64;
// Large pictures are converted in parts side by side, a thread each: two,
// the cores of the machines this runs on, and only where each part has
// enough stripes to be worth a thread.
constexpr int kMaxParts = 2;
constexpr int kMinStripesPerPart = 4;
// Rows of the frame a part reads beyond its own on either side: more than
// the chroma's interpolation reaches, and a multiple of its subsampling.
constexpr int kSeamRows = 16;
// Sizes of stripe whose encoders a part keeps at once: two heights (its
// full stripes and its last) for each of two widths (zimg's columns and the
// last, wider one).
constexpr int kEncoderSizes = 4;
// What HLG's reference display shows at full signal (ITU-R BT.2100), which
// zimg's OOTF assumes; and the brightest a PQ frame that declares nothing
// may be taken to be.
constexpr double kHlgPeakNits = 1000;
constexpr double kPqPeakNits = 10000;
// What players add to a frame's measured peak (libplacebo's default
// overshoot margin), so that the curve keeps a little room above it.
constexpr double kPeakMargin = 0.05;
// What a part's measuring of the peak stops with once it has measured
// enough; no conversion fails with it.
constexpr HRESULT kEnoughMeasured = E_ABORT;

zimg_matrix_coefficients_e ZimgMatrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return ZIMG_MATRIX_BT709;
    case AVCOL_SPC_FCC:
      return ZIMG_MATRIX_FCC;
    case AVCOL_SPC_BT470BG:
      return ZIMG_MATRIX_BT470_BG;
    case AVCOL_SPC_SMPTE170M:
      return ZIMG_MATRIX_ST170_M;
    case AVCOL_SPC_SMPTE240M:
      return ZIMG_MATRIX_ST240_M;
    case AVCOL_SPC_YCGCO:
      return ZIMG_MATRIX_YCGCO;
    case AVCOL_SPC_BT2020_NCL:
      return ZIMG_MATRIX_BT2020_NCL;
    case AVCOL_SPC_BT2020_CL:
      return ZIMG_MATRIX_BT2020_CL;
    case AVCOL_SPC_CHROMA_DERIVED_NCL:
      return ZIMG_MATRIX_CHROMATICITY_DERIVED_NCL;
    case AVCOL_SPC_CHROMA_DERIVED_CL:
      return ZIMG_MATRIX_CHROMATICITY_DERIVED_CL;
    case AVCOL_SPC_ICTCP:
      return ZIMG_MATRIX_ICTCP;
    default:
      return ZIMG_MATRIX_BT709;
  }
}

zimg_transfer_characteristics_e ZimgTransfer(AVColorTransferCharacteristic transfer) {
  switch (transfer) {
    case AVCOL_TRC_SMPTE2084:
      return ZIMG_TRANSFER_ST2084;
    case AVCOL_TRC_ARIB_STD_B67:
      return ZIMG_TRANSFER_ARIB_B67;
    case AVCOL_TRC_GAMMA22:
      return ZIMG_TRANSFER_BT470_M;
    case AVCOL_TRC_GAMMA28:
      return ZIMG_TRANSFER_BT470_BG;
    case AVCOL_TRC_SMPTE240M:
      return ZIMG_TRANSFER_ST240_M;
    case AVCOL_TRC_LINEAR:
      return ZIMG_TRANSFER_LINEAR;
    case AVCOL_TRC_IEC61966_2_1:
      return ZIMG_TRANSFER_IEC_61966_2_1;
    default:
      // BT.709, BT.601, BT.2020 and undeclared SDR: the BT.1886 display
      // these are graded on, which is also the one the picture is made for,
      // so colours inside BT.709 come out as they went in.
      return ZIMG_TRANSFER_BT709;
  }
}

zimg_color_primaries_e ZimgPrimaries(const AVFrame& frame) {
  switch (frame.color_primaries) {
    case AVCOL_PRI_BT470M:
      return ZIMG_PRIMARIES_BT470_M;
    case AVCOL_PRI_BT470BG:
      return ZIMG_PRIMARIES_BT470_BG;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M:
      return ZIMG_PRIMARIES_ST170_M;
    case AVCOL_PRI_FILM:
      return ZIMG_PRIMARIES_FILM;
    case AVCOL_PRI_BT2020:
      return ZIMG_PRIMARIES_BT2020;
    case AVCOL_PRI_SMPTE431:
      return ZIMG_PRIMARIES_ST431_2;
    case AVCOL_PRI_SMPTE432:
      return ZIMG_PRIMARIES_ST432_1;
    case AVCOL_PRI_EBU3213:
      return ZIMG_PRIMARIES_EBU3213_E;
    case AVCOL_PRI_BT709:
      return ZIMG_PRIMARIES_BT709;
    default:
      // HDR is graded in BT.2020 whether or not the stream says so.
      return DisplayMappingOf(frame) == DisplayMapping::kToneAndGamut ? ZIMG_PRIMARIES_BT2020
                                                                      : ZIMG_PRIMARIES_BT709;
  }
}

zimg_chroma_location_e ZimgChromaLocation(AVChromaLocation location) {
  switch (location) {
    case AVCHROMA_LOC_CENTER:
      return ZIMG_CHROMA_CENTER;
    case AVCHROMA_LOC_TOPLEFT:
      return ZIMG_CHROMA_TOP_LEFT;
    case AVCHROMA_LOC_TOP:
      return ZIMG_CHROMA_TOP;
    case AVCHROMA_LOC_BOTTOMLEFT:
      return ZIMG_CHROMA_BOTTOM_LEFT;
    case AVCHROMA_LOC_BOTTOM:
      return ZIMG_CHROMA_BOTTOM;
    default:
      // MPEG-2's siting, which H.264, HEVC and AV1 take when none is given.
      return ZIMG_CHROMA_LEFT;
  }
}

// The descriptor of a planar format of three or more equal components of 8
// to 16 bits, each alone in its sample; null for any other.
const AVPixFmtDescriptor* PlanarDescriptor(const AVFrame& frame) {
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  constexpr std::uint64_t kUnreadable = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL |
                                        AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                        AV_PIX_FMT_FLAG_FLOAT;
  if (descriptor == nullptr || (descriptor->flags & kUnreadable) != 0 ||
      (descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || descriptor->nb_components < kRgbPlanes) {
    return nullptr;
  }
  const int depth = descriptor->comp[0].depth;
  const int bytes = descriptor->comp[0].step;
  if (!((bytes == 1 && depth == 8) || (bytes == 2 && depth > 8 && depth <= 16))) {
    return nullptr;
  }
  for (int c = 0; c < kRgbPlanes; ++c) {
    const AVComponentDescriptor& component = descriptor->comp[c];
    if (component.step != bytes || component.depth != depth || component.shift != 0 ||
        component.offset != 0) {
      return nullptr;
    }
  }
  return descriptor;
}

zimg_image_format SourceFormat(const AVFrame& frame, const AVPixFmtDescriptor& descriptor) {
  zimg_image_format format;
  zimg_image_format_default(&format, ZIMG_API_VERSION);
  const bool rgb = (descriptor.flags & AV_PIX_FMT_FLAG_RGB) != 0;
  format.width = static_cast<unsigned>(frame.width);
  format.height = static_cast<unsigned>(frame.height);
  format.pixel_type = descriptor.comp[0].step == 1 ? ZIMG_PIXEL_BYTE : ZIMG_PIXEL_WORD;
  format.depth = static_cast<unsigned>(descriptor.comp[0].depth);
  format.subsample_w = rgb ? 0 : descriptor.log2_chroma_w;
  format.subsample_h = rgb ? 0 : descriptor.log2_chroma_h;
  format.color_family = rgb ? ZIMG_COLOR_RGB : ZIMG_COLOR_YUV;
  format.matrix_coefficients = rgb ? ZIMG_MATRIX_RGB : ZimgMatrix(AssumedColourSpace(frame));
  format.transfer_characteristics = ZimgTransfer(frame.color_trc);
  format.color_primaries = ZimgPrimaries(frame);
  const bool full_range =
      rgb ? frame.color_range != AVCOL_RANGE_MPEG : ColourDetailsOf(frame).full_range;
  format.pixel_range = full_range ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
  format.chroma_location = ZimgChromaLocation(frame.chroma_location);
  return format;
}

// Linear BT.709 light at the picture's size, or its display encoding.
zimg_image_format RgbFormat(int width, int height, bool linear) {
  zimg_image_format format;
  zimg_image_format_default(&format, ZIMG_API_VERSION);
  format.width = static_cast<unsigned>(width);
  format.height = static_cast<unsigned>(height);
  format.pixel_type = linear ? ZIMG_PIXEL_FLOAT : ZIMG_PIXEL_BYTE;
  format.depth = linear ? 32 : 8;
  format.color_family = ZIMG_COLOR_RGB;
  format.matrix_coefficients = ZIMG_MATRIX_RGB;
  format.transfer_characteristics = linear ? ZIMG_TRANSFER_LINEAR : ZIMG_TRANSFER_BT709;
  format.color_primaries = ZIMG_PRIMARIES_BT709;
  format.pixel_range = ZIMG_RANGE_FULL;
  return format;
}

zimg_graph_builder_params GraphParams() {
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  // Only a picture of non-square pixels, or a frame whose size differs from
  // the stream's, is resized; Lanczos keeps it sharp.
  params.resample_filter = ZIMG_RESIZE_LANCZOS;
  params.dither_type = ZIMG_DITHER_ERROR_DIFFUSION;
  params.nominal_peak_luminance = kSdrWhiteNits;
  // Transfer functions from tables rather than per-sample powers: ten times
  // faster, and their error stays far below what 8 bits can show.
  params.allow_approximate_gamma = 1;
  return params;
}

HRESULT BuildGraph(const zimg_image_format& from, const zimg_image_format& to, ZimgGraphPtr* graph,
                   AlignedBlock* scratch) {
  const zimg_graph_builder_params params = GraphParams();
  graph->reset(zimg_filter_graph_build(&from, &to, &params));
  if (*graph == nullptr) {
    return StatusFromZimgError(zimg_get_last_error(nullptr, 0));
  }
  std::size_t bytes = 0;
  const HRESULT status = StatusFromZimgError(zimg_filter_graph_get_tmp_size(graph->get(), &bytes));
  if (FAILED(status)) {
    return status;
  }
  *scratch = AllocateAligned(bytes);
  return *scratch == nullptr ? E_OUTOFMEMORY : S_OK;
}

bool IsAligned(const AVFrame& frame, const AVPixFmtDescriptor& descriptor) {
  for (int c = 0; c < kRgbPlanes; ++c) {
    const int plane = descriptor.comp[c].plane;
    if (reinterpret_cast<std::uintptr_t>(frame.data[plane]) % kSourceAlignment != 0 ||
        static_cast<std::uintptr_t>(frame.linesize[plane]) % kSourceAlignment != 0) {
      return false;
    }
  }
  return true;
}

// The frame itself where zimg can read it in place, else an aligned copy.
HRESULT AlignedSource(const AVFrame& frame, const AVPixFmtDescriptor& descriptor, FramePtr* copy,
                      const AVFrame** source) {
  *source = &frame;
  if (IsAligned(frame, descriptor)) {
    return S_OK;
  }
  copy->reset(av_frame_alloc());
  if (*copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  (*copy)->format = frame.format;
  (*copy)->width = frame.width;
  (*copy)->height = frame.height;
  if (av_frame_get_buffer(copy->get(), static_cast<int>(kZimgAlignment)) < 0 ||
      av_frame_copy(copy->get(), &frame) < 0) {
    return E_OUTOFMEMORY;
  }
  *source = copy->get();
  return S_OK;
}

// Called for each stripe with its first row and column in the picture and
// its pixels as linear light; a failure stops the conversion with that
// status.
using StripeHandler = HRESULT (*)(void* context, int top, int left, const LinearPlanes& rows);

// Rows [first, end) of the picture, from the frame's samples to linear
// BT.709 light a stripe at a time: zimg writes the rows into a ring of one
// stripe and each stripe is handed on as soon as it is whole, so that the
// buffers stay small and in the processor's caches whatever the picture's
// size; a picture made whole in linear light would take 12 bytes a pixel,
// 800 MB for the widest 8K one, which the reader's budget does not hold
// beside the frames. Where the picture has the frame's height (its own size,
// or only its width changed for non-square pixels), a row of the picture
// comes from the same row of the frame: the part reads its own rows and
// kSeamRows more on either side, which the chroma's interpolation needs, so
// parts join without a seam. Resized in height (a frame of another size than
// the stream's), every row may draw on any of the frame's, and the part is
// the whole picture. zimg may work in columns, each through every row in
// turn (when the rows a resize keeps outgrow the processor's cache, as a
// large reduction's do), so a stripe may come as pieces side by side; the
// tone and gamut mapping is per pixel and takes them in any order.
class PartConverter {
 public:
  // frame describes the picture; source holds its samples where zimg can
  // read them (the frame itself, or its aligned copy).
  PartConverter(const AVFrame& frame, const AVFrame& source, const AVPixFmtDescriptor& descriptor,
                int width, int height, int first, int end)
      : frame_(frame),
        source_(source),
        descriptor_(descriptor),
        width_(width),
        height_(height),
        first_(first),
        end_(end) {}

  HRESULT Prepare() {
    const bool row_local = frame_.height == height_;
    view_first_ = row_local ? std::max(first_ - kSeamRows, 0) : 0;
    view_rows_ = row_local ? std::min(end_ + kSeamRows, height_) - view_first_ : height_;
    zimg_image_format from = SourceFormat(frame_, descriptor_);
    if (row_local) {
      from.height = static_cast<unsigned>(view_rows_);
    }
    HRESULT status =
        BuildGraph(from, RgbFormat(width_, view_rows_, true), &lineariser_, &lineariser_scratch_);
    if (FAILED(status)) {
      return status;
    }
    unsigned buffered_rows = 0;
    status = StatusFromZimgError(
        zimg_filter_graph_get_output_buffering(lineariser_.get(), &buffered_rows));
    if (FAILED(status)) {
      return status;
    }
    // zimg names the whole picture by ZIMG_BUFFER_MAX.
    buffered_rows = std::min(buffered_rows, static_cast<unsigned>(view_rows_));
    ring_mask_ = zimg_select_buffer_mask(std::max<unsigned>(buffered_rows, kStripeRows));
    if (ring_mask_ == ZIMG_BUFFER_MAX) {
      return E_FAIL;
    }
    buffered_rows = ring_mask_ + 1;
    linear_stride_ = static_cast<std::ptrdiff_t>(AlignedSize(sizeof(float) * width_));
    encoded_stride_ = static_cast<std::ptrdiff_t>(AlignedSize(width_));
    for (int c = 0; c < kRgbPlanes; ++c) {
      linear_[c] = AllocateAligned(static_cast<std::size_t>(linear_stride_) * buffered_rows);
      encoded_[c] = AllocateAligned(static_cast<std::size_t>(encoded_stride_) * kStripeRows);
      if (linear_[c] == nullptr || encoded_[c] == nullptr) {
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  // Makes the part's rows linear, calling handler(context, top, rows) for
  // each stripe, top counted in the whole picture.
  HRESULT ForEachStripe(StripeHandler handler, void* context) {
    zimg_image_buffer_const in{};
    in.version = ZIMG_API_VERSION;
    zimg_image_buffer out{};
    out.version = ZIMG_API_VERSION;
    const bool rgb = (descriptor_.flags & AV_PIX_FMT_FLAG_RGB) != 0;
    for (int c = 0; c < kRgbPlanes; ++c) {
      const int plane = descriptor_.comp[c].plane;
      const int shift = c > 0 && !rgb ? descriptor_.log2_chroma_h : 0;
      in.plane[c] = {source_.data[plane] + static_cast<std::ptrdiff_t>(view_first_ >> shift) *
                                               source_.linesize[plane],
                     source_.linesize[plane], ZIMG_BUFFER_MAX};
      out.plane[c] = {linear_[c].get(), linear_stride_, ring_mask_};
    }
    Pass pass{this, handler, context, S_OK};
    const zimg_error_code_e error = zimg_filter_graph_process(
        lineariser_.get(), &in, &out, lineariser_scratch_.get(), nullptr, nullptr, &RowDone, &pass);
    return FAILED(pass.status) ? pass.status : StatusFromZimgError(error);
  }

  // The rows' linear light encoded for the display, written as BGR into the
  // rows of `target` (row r at target + r * target_stride, which may be
  // negative).
  HRESULT Encode(const LinearPlanes& rows, BYTE* target, std::ptrdiff_t target_stride) {
    Encoder* encoder = nullptr;
    const HRESULT found = EncoderFor(rows.width, rows.height, &encoder);
    if (FAILED(found)) {
      return found;
    }
    zimg_image_buffer_const in{};
    in.version = ZIMG_API_VERSION;
    zimg_image_buffer out{};
    out.version = ZIMG_API_VERSION;
    const float* planes[] = {rows.red, rows.green, rows.blue};
    for (int c = 0; c < kRgbPlanes; ++c) {
      in.plane[c] = {planes[c], rows.stride, ZIMG_BUFFER_MAX};
      out.plane[c] = {encoded_[c].get(), encoded_stride_, ZIMG_BUFFER_MAX};
    }
    const HRESULT status = StatusFromZimgError(
        zimg_filter_graph_process(encoder->graph.get(), &in, &out, encoder->scratch.get(), nullptr,
                                  nullptr, nullptr, nullptr));
    if (FAILED(status)) {
      return status;
    }
    for (int y = 0; y < rows.height; ++y) {
      const BYTE* red = EncodedRow(0, y);
      const BYTE* green = EncodedRow(1, y);
      const BYTE* blue = EncodedRow(2, y);
      BYTE* pixel = target + target_stride * y;
      for (int x = 0; x < rows.width; ++x, pixel += kBytesPerPixel) {
        pixel[0] = blue[x];
        pixel[1] = green[x];
        pixel[2] = red[x];
      }
    }
    return S_OK;
  }

 private:
  struct Pass {
    PartConverter* converter;
    StripeHandler handler;
    void* context;
    HRESULT status;
  };

  // The 8-bit encoding of stripes of one size.
  struct Encoder {
    ZimgGraphPtr graph;
    AlignedBlock scratch;
    int width = 0;
    int rows = 0;
  };

  // The encoder for stripes of this size, made on first use. Stripes come
  // in few sizes (a part's full ones and its last, as wide as the picture or
  // as each of zimg's columns), which take turns when zimg works in
  // columns; a size beyond them replaces the oldest.
  HRESULT EncoderFor(int width, int rows, Encoder** encoder) {
    for (Encoder& made : encoders_) {
      if (made.graph != nullptr && made.width == width && made.rows == rows) {
        *encoder = &made;
        return S_OK;
      }
    }
    Encoder& slot = encoders_[next_encoder_];
    next_encoder_ = (next_encoder_ + 1) % kEncoderSizes;
    slot.width = 0;
    const HRESULT status = BuildGraph(RgbFormat(width, rows, true), RgbFormat(width, rows, false),
                                      &slot.graph, &slot.scratch);
    if (FAILED(status)) {
      return status;
    }
    slot.width = width;
    slot.rows = rows;
    *encoder = &slot;
    return S_OK;
  }

  // Rows [top, top + count) and columns [left, right) of the picture in the
  // ring.
  LinearPlanes Rows(int top, int count, int left, int right) const {
    const int row = static_cast<int>(static_cast<unsigned>(top - view_first_) & ring_mask_);
    const auto at = [&](int c) {
      return reinterpret_cast<float*>(static_cast<char*>(linear_[c].get()) + linear_stride_ * row) +
             left;
    };
    return {at(0), at(1), at(2), linear_stride_, right - left, count};
  }

  // zimg's call after each row, or piece of a row, it writes into the ring.
  // Stripes start at multiples of the ring's size from the view's first
  // row, so a whole stripe lies in order from the ring's first row; zimg
  // writes the next row only after this returns. Working in columns, it
  // goes through every row of one column before the next: each column's
  // piece of a stripe is handed on by itself.
  static int RowDone(void* user, unsigned row, unsigned left, unsigned right) {
    auto* pass = static_cast<Pass*>(user);
    const PartConverter& part = *pass->converter;
    // zimg's columns start at multiples of its alignment, which the encoder
    // reads from; any other would be misread.
    if (left >= right || right > static_cast<unsigned>(part.width_) ||
        left * sizeof(float) % kZimgAlignment != 0) {
      pass->status = E_UNEXPECTED;
      return 1;
    }
    const int stripe_rows = static_cast<int>(part.ring_mask_ + 1);
    const int last = static_cast<int>(row);
    if ((last + 1) % stripe_rows != 0 && last + 1 != part.view_rows_) {
      return 0;
    }
    const int top = std::max(part.view_first_ + last - last % stripe_rows, part.first_);
    const int end = std::min(part.view_first_ + last + 1, part.end_);
    if (top < end) {
      pass->status =
          pass->handler(pass->context, top, static_cast<int>(left),
                        part.Rows(top, end - top, static_cast<int>(left), static_cast<int>(right)));
    }
    return FAILED(pass->status) ? 1 : 0;
  }

  const BYTE* EncodedRow(int c, int y) const {
    return static_cast<const BYTE*>(encoded_[c].get()) + encoded_stride_ * y;
  }

  const AVFrame& frame_;
  const AVFrame& source_;
  const AVPixFmtDescriptor& descriptor_;
  const int width_;
  const int height_;
  const int first_;
  const int end_;
  int view_first_ = 0;
  int view_rows_ = 0;
  ZimgGraphPtr lineariser_;
  AlignedBlock lineariser_scratch_;
  unsigned ring_mask_ = 0;
  std::ptrdiff_t linear_stride_ = 0;
  std::ptrdiff_t encoded_stride_ = 0;
  AlignedBlock linear_[kRgbPlanes];
  AlignedBlock encoded_[kRgbPlanes];
  Encoder encoders_[kEncoderSizes];
  int next_encoder_ = 0;
};

// One part's work on a thread of its own.
template <typename Work>
struct PartThread {
  const Work* work;
  int part;
  HRESULT status;

  static void* Run(void* self) {
    auto* thread = static_cast<PartThread*>(self);
    thread->status = (*thread->work)(thread->part);
    return nullptr;
  }
};

// Runs work(part) for every part in [0, parts), side by side: the first on
// this thread, the others on threads of their own (one after another here
// when a thread cannot be started). The first failure is the result. POSIX
// threads rather than std::thread: the reader is confined, and std::thread's
// type-erased state is a C++ object the sanitizers' checks then cannot
// verify.
template <typename Work>
HRESULT ForEachPart(int parts, const Work& work) {
  std::vector<PartThread<Work>> threads(static_cast<std::size_t>(parts));
  // Reserved before any thread starts, so that nothing allocates (and could
  // throw) while one runs.
  std::vector<pthread_t> started;
  std::vector<int> run_here;
  started.reserve(static_cast<std::size_t>(parts));
  run_here.reserve(static_cast<std::size_t>(parts));
  for (int part = 1; part < parts; ++part) {
    threads[part] = {&work, part, S_OK};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &PartThread<Work>::Run, &threads[part]) == 0) {
      started.push_back(thread);
    } else {
      run_here.push_back(part);
    }
  }
  threads[0] = {&work, 0, work(0)};
  for (const int part : run_here) {
    threads[part].status = work(part);
  }
  for (const pthread_t thread : started) {
    pthread_join(thread, nullptr);
  }
  for (const PartThread<Work>& thread : threads) {
    if (FAILED(thread.status)) {
      return thread.status;
    }
  }
  return S_OK;
}

// How zimg's lineariser gives the frame's light.
SourceLight LightOf(const AVFrame& frame) {
  return frame.color_trc == AVCOL_TRC_ARIB_STD_B67 ? SourceLight::kHlgOotfPerComponent
                                                   : SourceLight::kDisplay;
}

// The light, in units of SDR white, that the tone curve brings down to the
// display's peak: the frame's own brightest red, green or blue, as players
// measure it, with their margin for what the measurement misses, but no
// more than the stream declares (for HLG, the peak of its reference
// display; for PQ, MaxCLL, else the mastering display's peak): a dim scene
// is not darkened for highlights it does not hold, and a stray sample above
// what the grade allows does not dim the rest. Never below SDR white, which
// a player does not brighten towards. Measuring costs a second pass through
// the frame.
HRESULT SourcePeak(const AVFrame& frame, std::vector<std::unique_ptr<PartConverter>>& parts,
                   double* peak) {
  double declared = kHlgPeakNits;
  if (frame.color_trc != AVCOL_TRC_ARIB_STD_B67) {
    declared = DeclaredPeakNits(frame);
    declared = declared > 0 ? declared : kPqPeakNits;
  }
  const double declared_peak = declared / kSdrWhiteNits;
  // Once a part has measured this much, the declared peak decides whatever
  // the rest holds, and its measuring stops there: most pictures hold their
  // brightest white early, and the pass costs a whole conversion otherwise.
  struct Brightest {
    SourceLight light;
    double declared_peak;
    float value;
  };
  std::vector<Brightest> brightest(parts.size(), {LightOf(frame), declared_peak, 0});
  const HRESULT status = ForEachPart(static_cast<int>(parts.size()), [&](int part) {
    return parts[part]->ForEachStripe(
        [](void* context, int, int, const LinearPlanes& rows) {
          auto& part_brightest = *static_cast<Brightest*>(context);
          part_brightest.value =
              std::max(part_brightest.value, PeakComponent(rows, part_brightest.light));
          const double with_margin = part_brightest.value * (1 + kPeakMargin);
          return with_margin >= part_brightest.declared_peak ? kEnoughMeasured : S_OK;
        },
        &brightest[part]);
  });
  if (FAILED(status) && status != kEnoughMeasured) {
    return status;
  }
  double measured = 0;
  for (const Brightest& part : brightest) {
    measured = std::max(measured, static_cast<double>(part.value));
  }
  *peak = std::clamp(measured * (1 + kPeakMargin), 1.0, declared_peak);
  return S_OK;
}

// Zeroes the bytes that pad each of the bitmap's rows to a multiple of 4.
void ZeroRowPadding(const picture::PictureGeometry& geometry, BYTE* bitmap) {
  const std::size_t stride = picture::BitmapStride(geometry.width);
  const std::size_t used = static_cast<std::size_t>(geometry.width) * kBytesPerPixel;
  for (int y = 0; y < geometry.height; ++y) {
    std::memset(bitmap + stride * static_cast<std::size_t>(y) + used, 0, stride - used);
  }
}

}  // namespace

bool CanConvertForSdrDisplay(const AVFrame& frame) {
  return PlanarDescriptor(frame) != nullptr;
}

HRESULT ConvertForSdrDisplay(const AVFrame& frame, int width, int height,
                             const picture::PictureGeometry& geometry, BYTE* bitmap) {
  const AVPixFmtDescriptor* descriptor = PlanarDescriptor(frame);
  if (descriptor == nullptr) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // The picture in parts of whole stripes, one a thread, where it is the
  // frame's size and large enough. A resized picture, whose rows are the
  // frame's too when only its width changes, would convert in parts as well,
  // but error diffusion would start afresh at other rows than it does now,
  // and the picture would change.
  const int stripes = (height + kStripeRows - 1) / kStripeRows;
  const bool same_size = frame.width == width && frame.height == height;
  const int part_count = same_size ? std::clamp(stripes / kMinStripesPerPart, 1, kMaxParts) : 1;
  // One aligned copy, if the frame needs one, that every part reads.
  FramePtr copy;
  const AVFrame* source = nullptr;
  const HRESULT aligned = AlignedSource(frame, *descriptor, &copy, &source);
  if (FAILED(aligned)) {
    return aligned;
  }
  std::vector<std::unique_ptr<PartConverter>> parts;
  for (int part = 0; part < part_count; ++part) {
    const int first = stripes * part / part_count * kStripeRows;
    const int end = std::min(stripes * (part + 1) / part_count * kStripeRows, height);
    parts.push_back(
        std::make_unique<PartConverter>(frame, *source, *descriptor, width, height, first, end));
    const HRESULT status = parts.back()->Prepare();
    if (FAILED(status)) {
      return status;
    }
  }
  double peak = 1;
  if (DisplayMappingOf(frame) == DisplayMapping::kToneAndGamut) {
    const HRESULT status = SourcePeak(frame, parts, &peak);
    if (FAILED(status)) {
      return status;
    }
  }
  // An upright picture goes straight into the bitmap's rows, bottom-up; a
  // turned one through a top-down picture that is then turned.
  const bool upright = geometry.rotation == 0 && !geometry.mirrored;
  AlignedBlock turned;
  BYTE* first_row = nullptr;
  std::ptrdiff_t stride = 0;
  if (upright) {
    const std::size_t bitmap_stride = picture::BitmapStride(geometry.width);
    first_row = bitmap + bitmap_stride * static_cast<std::size_t>(height - 1);
    stride = -static_cast<std::ptrdiff_t>(bitmap_stride);
  } else {
    stride =
        static_cast<std::ptrdiff_t>(AlignedSize(static_cast<std::size_t>(width) * kBytesPerPixel));
    turned = AllocateAligned(static_cast<std::size_t>(stride) * height);
    if (turned == nullptr) {
      return E_OUTOFMEMORY;
    }
    first_row = static_cast<BYTE*>(turned.get());
  }
  struct Output {
    PartConverter* converter;
    const DisplayMapper* mapper;
    BYTE* first_row;  // of the picture, top-down
    std::ptrdiff_t stride;
  };
  const DisplayMapper mapper(ToneCurve(peak), LightOf(frame));
  std::vector<Output> outputs;
  for (const auto& part : parts) {
    outputs.push_back({part.get(), &mapper, first_row, stride});
  }
  const HRESULT status = ForEachPart(part_count, [&outputs](int part) {
    return outputs[part].converter->ForEachStripe(
        [](void* context, int top, int left, const LinearPlanes& rows) {
          auto* output = static_cast<Output*>(context);
          output->mapper->Map(rows);
          return output->converter->Encode(
              rows, output->first_row + output->stride * top + left * kBytesPerPixel,
              output->stride);
        },
        &outputs[part]);
  });
  if (FAILED(status)) {
    return status;
  }
  if (!upright) {
    OrientIntoBitmap(first_row, width, height, static_cast<std::size_t>(stride), geometry, bitmap);
  }
  ZeroRowPadding(geometry, bitmap);
  return S_OK;
}

}  // namespace platform::reader
