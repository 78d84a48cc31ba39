#include "reader/deinterlace/deinterlace.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "platform/directshow.h"

namespace platform::reader {

namespace {

// The graph owns its filters; only this file builds one.
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

// One picture is worth no thread pool; one thread also starts none.
constexpr int kFilterThreads = 1;
// The frames are numbered by their place in what the filter is given.
constexpr AVRational kSequenceTimeBase{1, 1};

HRESULT StatusOf(int error) {
  if (error >= 0) {
    return S_OK;
  }
  return error == AVERROR(ENOMEM) ? E_OUTOFMEMORY : S_FALSE;
}

bool Matches(const AVFrame& neighbour, const AVFrame& frame) {
  return neighbour.width == frame.width && neighbour.height == frame.height &&
         neighbour.format == frame.format;
}

// buffer -> bwdif -> buffersink, one frame at a time, no format conversion
// inserted (a format bwdif lacks fails the graph instead).
class FieldGraph {
 public:
  HRESULT Open(const AVFrame& frame, bool top_field_first) {
    graph_.reset(avfilter_graph_alloc());
    if (graph_ == nullptr) {
      return E_OUTOFMEMORY;
    }
    graph_->nb_threads = kFilterThreads;
    avfilter_graph_set_auto_convert(graph_.get(), AVFILTER_AUTO_CONVERT_NONE);
    const AVRational aspect = frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0
                                  ? frame.sample_aspect_ratio
                                  : AVRational{1, 1};
    const std::string source_args =
        "video_size=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        ":pix_fmt=" + std::to_string(frame.format) +
        ":time_base=" + std::to_string(kSequenceTimeBase.num) + "/" +
        std::to_string(kSequenceTimeBase.den) + ":pixel_aspect=" + std::to_string(aspect.num) +
        "/" + std::to_string(aspect.den);
    // One picture per frame, of its first field's moment, whatever the
    // frame's own flag says: the caller has judged the fields apart.
    const std::string deinterlacer_args =
        std::string("mode=send_frame:deint=all:parity=") + (top_field_first ? "tff" : "bff");
    HRESULT status = Create("buffer", "source", source_args.c_str(), &source_);
    if (status == S_OK) {
      status = Create("bwdif", "fields", deinterlacer_args.c_str(), &deinterlacer_);
    }
    if (status == S_OK) {
      status = Create("buffersink", "sink", nullptr, &sink_);
    }
    if (status == S_OK) {
      status = StatusOf(avfilter_link(source_, 0, deinterlacer_, 0));
    }
    if (status == S_OK) {
      status = StatusOf(avfilter_link(deinterlacer_, 0, sink_, 0));
    }
    if (status == S_OK) {
      status = StatusOf(avfilter_graph_config(graph_.get(), nullptr));
    }
    return status;
  }

  // Gives the filter a new reference to the frame, numbered `position`; null
  // ends the sequence.
  HRESULT Push(const AVFrame* frame, std::int64_t position) {
    if (frame == nullptr) {
      return StatusOf(av_buffersrc_add_frame_flags(source_, nullptr, 0));
    }
    FramePtr reference(av_frame_clone(frame));
    if (reference == nullptr) {
      return E_OUTOFMEMORY;
    }
    reference->pts = position;
    return StatusOf(av_buffersrc_add_frame_flags(source_, reference.get(), 0));
  }

  // Takes every picture the filter has made so far, in order.
  HRESULT Drain(std::vector<FramePtr>* pictures) {
    for (;;) {
      FramePtr picture(av_frame_alloc());
      if (picture == nullptr) {
        return E_OUTOFMEMORY;
      }
      const int error = av_buffersink_get_frame(sink_, picture.get());
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
        return S_OK;
      }
      if (error < 0) {
        return StatusOf(error);
      }
      pictures->push_back(std::move(picture));
    }
  }

 private:
  HRESULT Create(const char* filter_name, const char* name, const char* args,
                 AVFilterContext** context) {
    const AVFilter* filter = avfilter_get_by_name(filter_name);
    if (filter == nullptr) {
      return S_FALSE;
    }
    return StatusOf(
        avfilter_graph_create_filter(context, filter, name, args, nullptr, graph_.get()));
  }

  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_, as are the two below
  AVFilterContext* deinterlacer_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace

HRESULT DeinterlaceFrame(const AVFrame& frame, bool top_field_first, const AVFrame* before,
                         const AVFrame* after, FramePtr* out) {
  out->reset();
  if (before != nullptr && !Matches(*before, frame)) {
    before = nullptr;
  }
  if (after != nullptr && !Matches(*after, frame)) {
    after = nullptr;
  }
  // bwdif fills the first frame it is given from within its fields alone,
  // and each later one from the frames on either side; at the end of the
  // sequence it repeats the last frame as the one after. So the frame goes
  // second, after the frame before it or, lacking that, the frame after it,
  // which tells still parts of the picture as well; and with neither, first,
  // followed by itself.
  std::vector<const AVFrame*> sequence;
  std::size_t wanted = 1;
  if (before != nullptr) {
    sequence = {before, &frame};
    if (after != nullptr) {
      sequence.push_back(after);
    }
  } else if (after != nullptr) {
    sequence = {after, &frame, after};
  } else {
    sequence = {&frame, &frame};
    wanted = 0;
  }

  FieldGraph graph;
  HRESULT status = graph.Open(frame, top_field_first);
  // The end of the sequence is sent only when the picture needs it (no frame
  // after): sent otherwise, it would make bwdif filter the last frame too.
  std::vector<FramePtr> pictures;
  for (std::size_t index = 0; status == S_OK && pictures.size() <= wanted; ++index) {
    if (index > sequence.size()) {
      return S_FALSE;
    }
    status = graph.Push(index < sequence.size() ? sequence[index] : nullptr,
                        static_cast<std::int64_t>(index));
    if (status == S_OK) {
      status = graph.Drain(&pictures);
    }
  }
  if (status != S_OK) {
    return status;
  }
  *out = std::move(pictures[wanted]);
  return S_OK;
}

}  // namespace platform::reader
