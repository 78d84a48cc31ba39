#include "reader/demuxed_file.h"

#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
}

#include "picture/limits.h"
#include "reader/av_status.h"
#include "reader/demuxer_policy.h"

namespace platform::reader {

namespace {

// The demuxers never see the file's name: it is no business of theirs, and
// without it nothing can be resolved relative to it.
constexpr char kNoName[] = "";

// Recognises the format from the file's first bytes. A guess FFmpeg itself
// does not trust, and a format outside the allowed list, count as unknown:
// the file is refused rather than handed to a demuxer it may trick.
int ProbeAllowedFormat(AVIOContext& io, const AVInputFormat** format) {
  *format = nullptr;
  const int score = av_probe_input_buffer2(&io, format, kNoName, nullptr, 0, kFormatProbeBytes);
  if (score == AVERROR_INVALIDDATA) {
    return AVERROR_DEMUXER_NOT_FOUND;
  }
  if (score < 0) {
    return score;
  }
  if (*format == nullptr || score < kMinimumProbeScore || !IsAllowedDemuxer(**format)) {
    *format = nullptr;
    return AVERROR_DEMUXER_NOT_FOUND;
  }
  return 0;
}

// The stream probe's decoders, one set of options per stream: they refuse
// pictures beyond the engine's bounds before allocating them, and run on one
// thread, since each further thread would hold pictures of its own.
class ProbeDecoderOptions {
 public:
  ProbeDecoderOptions() = default;
  ~ProbeDecoderOptions() {
    for (AVDictionary*& options : per_stream_) {
      av_dict_free(&options);
    }
  }
  ProbeDecoderOptions(const ProbeDecoderOptions&) = delete;
  ProbeDecoderOptions& operator=(const ProbeDecoderOptions&) = delete;

  // Throws std::bad_alloc.
  int Fill(unsigned streams) {
    per_stream_.assign(streams, nullptr);
    const std::string max_pixels = std::to_string(picture::kMaxPicturePixels);
    for (AVDictionary*& options : per_stream_) {
      int error = av_dict_set(&options, "max_pixels", max_pixels.c_str(), 0);
      if (error >= 0) {
        error = av_dict_set(&options, "threads", "1", 0);
      }
      if (error < 0) {
        return error;
      }
    }
    return 0;
  }

  AVDictionary** get() { return per_stream_.empty() ? nullptr : per_stream_.data(); }

 private:
  std::vector<AVDictionary*> per_stream_;
};

// Opens the demuxer on io and reads the streams' parameters.
int OpenDemuxer(AVIOContext& io, const AVInputFormat& format, FormatContextPtr* opened) {
  FormatContextPtr context(avformat_alloc_context());
  if (context == nullptr) {
    return AVERROR(ENOMEM);
  }
  context->pb = &io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  int error = ConfineFormatContext(*context);
  if (error < 0) {
    return error;
  }
  AVDictionary* options = nullptr;
  error = ConfinedDemuxerOptions(&options);
  if (error >= 0) {
    // On failure the library frees the context and nulls the pointer.
    AVFormatContext* raw = context.release();
    error = avformat_open_input(&raw, kNoName, &format, &options);
    context.reset(raw);
  }
  av_dict_free(&options);
  if (error < 0) {
    return error;
  }
  ProbeDecoderOptions decoder_options;
  error = decoder_options.Fill(context->nb_streams);
  if (error < 0) {
    return error;
  }
  error = avformat_find_stream_info(context.get(), decoder_options.get());
  if (error < 0) {
    return error;
  }
  *opened = std::move(context);
  return 0;
}

}  // namespace

HRESULT DemuxedFile::Open(FileSource& file, std::unique_ptr<DemuxedFile>* opened) {
  opened->reset();
  if (file.size() == 0) {
    return StatusFromAvError(AVERROR_EOF);
  }
  try {
    std::unique_ptr<DemuxedFile> demuxed(new DemuxedFile());
    int error = CreateFileIoContext(file, &demuxed->io_);
    if (error >= 0) {
      const AVInputFormat* format = nullptr;
      error = ProbeAllowedFormat(*demuxed->io_, &format);
      if (error >= 0) {
        error = OpenDemuxer(*demuxed->io_, *format, &demuxed->format_);
      }
    }
    if (error < 0) {
      return StatusFromAvError(error);
    }
    *opened = std::move(demuxed);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace platform::reader
