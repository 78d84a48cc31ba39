#include "media/media_file.h"

#include <new>

extern "C" {
#include <libavutil/dict.h>
}

#include "media/av_status.h"
#include "media/demuxer_policy.h"
#include "media/ffmpeg_log.h"

namespace platform::media {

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
  error = avformat_find_stream_info(context.get(), nullptr);
  if (error < 0) {
    return error;
  }
  *opened = std::move(context);
  return 0;
}

}  // namespace

HRESULT MediaFile::Open(const std::string& path, std::shared_ptr<MediaFile>* opened) {
  opened->reset();
  SilenceFfmpegLogging();
  std::unique_ptr<MediaFile> media(new (std::nothrow) MediaFile());
  if (media == nullptr) {
    return E_OUTOFMEMORY;
  }
  int error = LocalFile::Open(path, &media->file_);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  if (media->file_->size() == 0) {
    return StatusFromAvError(AVERROR_EOF);
  }
  error = CreateFileIoContext(*media->file_, &media->io_);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  const AVInputFormat* format = nullptr;
  error = ProbeAllowedFormat(*media->io_, &format);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  error = OpenDemuxer(*media->io_, *format, &media->format_);
  if (error < 0) {
    return StatusFromAvError(error);
  }
  try {
    *opened = std::shared_ptr<MediaFile>(std::move(media));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace platform::media
