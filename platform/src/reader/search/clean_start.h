// Whether a decoding run that begins at a stream's first packet begins
// clean, so that frames the decoder would withhold are whole all the same.
//
// FFmpeg's H.264 decoder counts a picture as recovered only from an IDR
// picture or a recovery point on, and withholds the others. A stream that
// begins on another intra picture, open-GOP from its first frame, refers to
// nothing before it: its frames from that picture on are whole, and players
// show them. After a seek into the middle of a stream the decoder's word
// stands.
//
// A run from the stream's first packet therefore asks the decoder to hand
// over what it would withhold (VideoDecoder::ShowUnrecoveredFrames) and
// judges the first packet by its own frame. The decoder flags the frames it
// hands over only while it decodes, not those it gives up as the stream
// ends, so a run whose start proves not to be clean cannot tell its frames
// apart: it is done again with the decoder's word standing.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace platform::reader {

class CleanStart {
 public:
  // Decoding begins at a packet: `stream_start` when no packet of the stream
  // comes before it; `pts` its presentation time (AV_NOPTS_VALUE where there
  // is none, as in a stream timed by its frames' count).
  void Begin(bool stream_start, std::int64_t pts) {
    *this = CleanStart{};
    stream_start_ = stream_start;
    start_pts_ = pts;
  }

  // Whether the decoder is to hand over the frames it does not count as
  // recovered, for Judge to weigh.
  bool ShowsUnrecovered() const { return stream_start_; }

  // Weighs a frame as it comes out of the decoder, before anything else is
  // done with it. The frame that decides is the start packet's own: the
  // first out shown at or after its time, or the first out where times are
  // unknown. When that is a whole intra picture, it and the frames shown
  // after it are whole. Gives false when it is not: what this run decoded
  // is to be forgotten and the run begun again without ShowsUnrecovered.
  bool Judge(const AVFrame& frame) {
    if (!stream_start_ || judged_) {
      return true;
    }
    const bool times_known = start_pts_ != AV_NOPTS_VALUE && frame.pts != AV_NOPTS_VALUE;
    if (times_known && frame.pts < start_pts_) {
      return true;  // shown before the first packet's frame: withheld, if flagged, as ever
    }
    judged_ = true;
    const bool own_frame = !times_known || frame.pts == start_pts_;
    const bool intra = frame.key_frame != 0 || frame.pict_type == AV_PICTURE_TYPE_I;
    clean_ = own_frame && intra && frame.decode_error_flags == 0;
    clean_from_ = times_known ? frame.pts : AV_NOPTS_VALUE;
    return clean_;
  }

  // Whether the frame is to be passed over as the decoder would have
  // withheld it: the decoder flags it unrecovered, and no clean start
  // vouches for it.
  bool Withholds(const AVFrame& frame) const {
    return (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 && !Vouches(frame);
  }

 private:
  // Whether the frame is shown at or after a clean start.
  bool Vouches(const AVFrame& frame) const {
    return clean_ && (clean_from_ == AV_NOPTS_VALUE ||
                      (frame.pts != AV_NOPTS_VALUE && frame.pts >= clean_from_));
  }

  bool stream_start_ = false;
  std::int64_t start_pts_ = AV_NOPTS_VALUE;
  bool judged_ = false;
  bool clean_ = false;
  std::int64_t clean_from_ = AV_NOPTS_VALUE;
};

}  // namespace platform::reader
