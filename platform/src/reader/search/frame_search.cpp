#include "reader/search/frame_search.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/directshow.h"
#include "reader/av1/av1_withholding.h"
#include "reader/file_source.h"
#include "reader/search/clean_start.h"
#include "reader/search/encoder_notes.h"
#include "reader/search/frame_count_clock.h"
#include "reader/search/packet_timeline.h"
#include "reader/search/stream_encryption.h"
#include "reader/search/stream_end.h"
#include "reader/search/stream_seek.h"
#include "reader/stream_properties.h"

namespace platform::reader {

namespace {

// The first step back moves just before the keyframe that was too late, which
// reaches the previous keyframe where the format keeps an index. Formats that
// find a position by searching timestamps (MPEG-TS) can land anywhere, so
// later steps reach further: one second, then doubling.
constexpr std::int64_t kFirstStepBackTicks = 1;
constexpr AVRational kLaterStepBack{1, 1};
// How far past the end of its packets a stream's decoded frames may run:
// a second, or as many frames as a decoder can hold back, whichever is longer.
constexpr AVRational kPastEndMargin{1, 1};
constexpr std::int64_t kPastEndMarginFrames = 16;
// Frames from the keyframe to the target up to which threads work within
// frames rather than across them.
constexpr std::int64_t kFewFrames = 2;
// Packets read at most, from the start of the file, to find the stream's
// first one and the encoder's notes in it.
constexpr int kMaxPacketsBeforeFirst = 1000;

// Where a packet sits for seeking: the demuxers' indexes count decoding time.
std::int64_t PacketSeekTime(const AVPacket& packet) {
  return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

// Where one decoding run from one keyframe stands.
enum class SearchState {
  kSearching,   // the frame on screen is not known yet: read and decode on
  kSettled,     // a frame after the target came out: the last one before it is on screen
  kCutShort,    // reading stopped at a packet known to be on screen; the decoder was drained
  kReachedEnd,  // the stream ended: no frame follows `shown`
};

// What one decoding run from one keyframe showed.
struct Attempt {
  SearchState state = SearchState::kSearching;
  FramePtr shown;  // the last frame at or before the target
  std::int64_t shown_time = 0;
  FramePtr first;  // the first frame, kept when it is after the target
  std::int64_t first_time = 0;
  // With neighbours wanted: the frame shown just before `shown`, and the one
  // just after `shown` (or `first`).
  FramePtr before;
  FramePtr after;
  bool found_key = false;
  std::int64_t key_time = AV_NOPTS_VALUE;  // of the keyframe decoding started from
  std::int64_t key_pts = AV_NOPTS_VALUE;   // the same keyframe's presentation time
  // The keyframe lies before the start an edit list gives the stream: its
  // frame, which libavcodec would drop, is taken to weigh the keyframe by
  // and then dropped here.
  bool key_before_edit = false;
  // The index called a packet a keyframe, but what came out of it was a
  // predicted frame, or one the decoder reports damaged: what follows it is
  // not to be trusted, and an earlier keyframe is to be tried.
  bool false_key = false;
  bool trust_key = false;   // decoding from the stream's start: there is nothing earlier
  bool seen_intra = false;  // a keyframe or intra picture has come out
  bool read_any = false;    // a packet of the stream has been read
  // Whether the packets read since the seek are timed as a read from the
  // file's start times them (NoteLanding); the earliest time the first of
  // them carries; and whether a keyframe was passed over for want of that,
  // so that the next seek must land before that first packet.
  bool in_step = false;
  std::int64_t landing_time = AV_NOPTS_VALUE;
  bool passed_over_key = false;
  // Whether decoding from the stream's first packet began clean, and so
  // which frames the decoder calls unrecovered are whole all the same; and
  // whether it proved not to, which sends the attempt back to its start.
  CleanStart clean_start;
  bool refused_start = false;
  // The timestamp of the packet after which reading stopped, its frame being
  // known to be on screen at the target; AV_NOPTS_VALUE when it did not.
  std::int64_t cut_at = AV_NOPTS_VALUE;
};

class FrameSearch {
 public:
  FrameSearch(AVFormatContext& file, int stream_index, std::int64_t target, VideoDecoder& decoder,
              FrameNeighbours* neighbours)
      : file_(file),
        stream_(*file.streams[stream_index]),
        stream_index_(stream_index),
        target_(target),
        decoder_(decoder),
        neighbours_(neighbours),
        counted_(IsTimedByFrameCount(file)),
        clock_(file, stream_) {}

  HRESULT Run(FramePtr* frame, std::int64_t* frame_time) {
    packet_.reset(av_packet_alloc());
    received_.reset(av_frame_alloc());
    if (packet_ == nullptr || received_ == nullptr) {
      return E_OUTOFMEMORY;
    }
    if (!counted_ && IsCertainlyPastEnd()) {
      return S_FALSE;
    }
    if (!counted_ && NeedsEncoderNotes(stream_)) {
      // A search that fails to read them goes on without, as before.
      EncoderNotes notes;
      if (ReadEncoderNotes(file_, stream_index_, kMaxPacketsBeforeFirst, &notes) == E_OUTOFMEMORY) {
        return E_OUTOFMEMORY;
      }
      decoder_.TakeNotes(notes);
    }
    std::int64_t point = target_;
    for (int attempt_index = 0; attempt_index < kMaxSeekAttempts; ++attempt_index) {
      // A stream timed by its frames' count is decoded from its start, once.
      const bool from_start = counted_ || attempt_index == kMaxSeekAttempts - 1;
      HRESULT status = SeekForAttempt(from_start, point);
      if (FAILED(status)) {
        return status;
      }
      Attempt attempt;
      attempt.trust_key = from_start;
      status = Decode(&attempt);
      if (FAILED(status)) {
        return status;
      }
      if (attempt.refused_start) {
        // The same attempt again, from a keyframe, the decoder withholding
        // what it does not count as recovered; this happens once.
        open_start_ = false;
        --attempt_index;
        continue;
      }
      if (attempt.false_key) {
        point = std::min(point, attempt.key_time);
        point = SaturatingAdd(point, -StepBack(attempt_index));
        continue;
      }
      // The decoder may hold back, when the stream is cut short, frames it
      // would have shown had it gone on (H.264 after a recovery point that is
      // not an IDR frame): go over the same stretch again without cutting.
      if (attempt.cut_at != AV_NOPTS_VALUE &&
          (attempt.shown == nullptr || attempt.shown_time != attempt.cut_at) && !from_start) {
        drain_early_ = false;
        continue;
      }
      if (attempt.shown != nullptr) {
        if (attempt.state == SearchState::kReachedEnd &&
            EndOf(*attempt.shown, attempt.shown_time) <= target_) {
          return S_FALSE;
        }
        *frame = std::move(attempt.shown);
        *frame_time = attempt.shown_time;
        TakeNeighbours(attempt);
        return S_OK;
      }
      const bool at_start = from_start || BeganAtStreamStart(attempt);
      if (attempt.first != nullptr && at_start) {
        *frame = std::move(attempt.first);
        *frame_time = attempt.first_time;
        TakeNeighbours(attempt);
        return S_OK;
      }
      if (from_start) {
        return FAILED(last_failure_) ? last_failure_ : S_FALSE;
      }
      if (attempt.found_key && attempt.key_time != AV_NOPTS_VALUE && attempt.key_time < point) {
        point = attempt.key_time;
      }
      // Landing no later than the same container packet again would pass
      // over the same keyframes again.
      if (attempt.passed_over_key && attempt.landing_time != AV_NOPTS_VALUE &&
          attempt.landing_time < point) {
        point = attempt.landing_time;
      }
      point = SaturatingAdd(point, -StepBack(attempt_index));
    }
    return E_ABORT;
  }

 private:
  void TakeNeighbours(Attempt& attempt) {
    if (neighbours_ != nullptr) {
      neighbours_->before = std::move(attempt.before);
      neighbours_->after = std::move(attempt.after);
    }
  }

  // Puts the demuxer at the keyframe an attempt decodes from and forgets
  // what the last attempt decoded.
  HRESULT SeekForAttempt(bool from_start, std::int64_t point) {
    const HRESULT status = counted_     ? SeekToFirstByte(file_, stream_index_)
                           : from_start ? SeekToStreamStart(file_, stream_index_)
                                        : SeekAtOrBefore(file_, stream_index_, point);
    if (FAILED(status)) {
      return status;
    }
    if (decoder_.IsStarted()) {
      decoder_.Flush();
    }
    av1_.Forget();
    timeline_.Clear();
    sent_.clear();
    previous_time_ = AV_NOPTS_VALUE;
    previous_end_ = AV_NOPTS_VALUE;
    previous_pts_ = AV_NOPTS_VALUE;
    frames_counted_ = 0;
    return S_OK;
  }

  // A target beyond where the container says the stream ends is checked
  // against the packets of the last GOP before anything is decoded. Decoded
  // frames can be timed a little later than their packets (decoding times
  // standing in for missing presentation times), hence the margin.
  bool IsCertainlyPastEnd() {
    const std::int64_t declared_end = DeclaredStreamEnd(file_, stream_);
    if (declared_end == AV_NOPTS_VALUE || target_ <= declared_end) {
      return false;
    }
    std::int64_t end = 0;
    if (ScanStreamEnd(file_, stream_index_, target_, &end) != S_OK) {
      return false;
    }
    std::int64_t margin = av_rescale_q(1, kPastEndMargin, stream_.time_base);
    const AVRational rate = FrameRateRational(stream_);
    if (rate.num > 0) {
      margin =
          std::max(margin, av_rescale_q(kPastEndMarginFrames, av_inv_q(rate), stream_.time_base));
    }
    return SaturatingAdd(end, margin) <= target_;
  }

  // How much decoding lies between the keyframe and the target, judged from
  // the stream's frame rate: a keyframe on or just before the target is
  // worth threads within the frame; a run of frames, threads across them.
  DecodeSpan SpanFrom(const AVPacket& keyframe) const {
    const std::int64_t key_time = keyframe.pts != AV_NOPTS_VALUE ? keyframe.pts : keyframe.dts;
    const AVRational rate = FrameRateRational(stream_);
    if (key_time == AV_NOPTS_VALUE || rate.num <= 0) {
      return DecodeSpan::kManyFrames;
    }
    const std::int64_t frames =
        av_rescale_q(SaturatingAdd(target_, -key_time), stream_.time_base, av_inv_q(rate));
    return frames <= kFewFrames ? DecodeSpan::kFewFrames : DecodeSpan::kManyFrames;
  }

  std::int64_t StepBack(int attempt_index) const {
    if (attempt_index == 0) {
      return kFirstStepBackTicks;
    }
    const std::int64_t step = av_rescale_q(1, kLaterStepBack, stream_.time_base);
    return step << (attempt_index - 1);
  }

  // Whether the attempt began with the stream's first frame, so that nothing
  // earlier could be shown. (Where the seek landed says nothing: formats
  // without an index land between keyframes.)
  bool BeganAtStreamStart(const Attempt& attempt) const {
    return stream_.start_time != AV_NOPTS_VALUE && attempt.first != nullptr &&
           attempt.first_time <= stream_.start_time;
  }

  // Whether the packet, the first read since a seek, is the stream's first:
  // a stream timed by count is read from its first byte; any other, when
  // the packet is shown (or, without presentation times, decoded) no later
  // than the stream starts.
  bool IsStreamStart(const AVPacket& packet) const {
    if (counted_) {
      return true;
    }
    const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    return stream_.start_time != AV_NOPTS_VALUE && time != AV_NOPTS_VALUE &&
           time <= stream_.start_time;
  }

  // Whether the demuxer's parser cuts the stream's frames out of the
  // container's packets, as in MPEG program and transport streams, where a
  // packet may hold the end of one picture and the starts of several more.
  bool FramesCutByParser() const {
    const AVCodecParserContext* parser = av_stream_get_parser(&stream_);
    return parser != nullptr && (parser->flags & PARSER_FLAG_COMPLETE_FRAMES) == 0;
  }

  // Follows, until decoding starts, whether the packets read since the seek
  // are timed as a read from the file's start times them. A container
  // packet's timestamps belong to the first picture that starts in it, but
  // the parser, begun afresh at every seek, hands them to the first bytes it
  // cuts, which may be the end of a picture begun in the packet before; the
  // frames after those, without timestamps of their own, are then timed by
  // adding durations to them, a frame or more off. The parser is in step
  // again from the next frame that takes a container packet's timestamps,
  // known by the packet's file position, which it hands out with them. A
  // first packet that is a keyframe is a whole picture, its timestamps its own.
  void NoteLanding(const AVPacket& packet, bool first_read, Attempt* attempt) const {
    if (first_read) {
      attempt->landing_time = packet.dts;
      if (packet.pts != AV_NOPTS_VALUE &&
          (attempt->landing_time == AV_NOPTS_VALUE || packet.pts < attempt->landing_time)) {
        attempt->landing_time = packet.pts;
      }
      attempt->in_step = attempt->trust_key || IsStreamStart(packet) ||
                         (packet.flags & AV_PKT_FLAG_KEY) != 0 || !FramesCutByParser();
    } else if (packet.pos >= 0) {
      attempt->in_step = true;
    }
  }

  // Reads and decodes from the current position until the frame on screen at
  // the target is known, or the stream ends.
  HRESULT Decode(Attempt* attempt) {
    HRESULT status = ReadAndDecode(attempt);
    if (FAILED(status) || attempt->state != SearchState::kSearching) {
      return status;
    }
    if (!attempt->found_key) {
      attempt->state = SearchState::kReachedEnd;
      return S_OK;
    }
    // The one drain, at the end of the file or where reading was cut: the
    // decoder gives up every frame it holds.
    decoder_.SkipNonReferenceFrames(false);
    status = Deliver(nullptr, attempt);
    if (SUCCEEDED(status) && attempt->state == SearchState::kSearching) {
      attempt->state =
          attempt->cut_at != AV_NOPTS_VALUE ? SearchState::kCutShort : SearchState::kReachedEnd;
    }
    return status;
  }

  // Reads packets, sending the stream's own to the decoder, until a frame
  // settles the search, a packet read is known to be on screen (the read is
  // then cut there: attempt->cut_at), or the file ends.
  HRESULT ReadAndDecode(Attempt* attempt) {
    // The latest packet time at or before the target: a frame before it
    // cannot be the one on screen.
    std::int64_t known_at_or_before = AV_NOPTS_VALUE;
    for (;;) {
      if (packets_left_-- <= 0) {
        return E_ABORT;
      }
      const int error = av_read_frame(&file_, packet_.get());
      if (error == AVERROR(EAGAIN)) {
        continue;
      }
      if (error == AVERROR(ENOMEM)) {
        return E_OUTOFMEMORY;  // not the end: what follows was never read
      }
      if (error < 0 && file_.pb != nullptr && IsReadBudgetSpent(*file_.pb)) {
        return E_ABORT;  // nor is this: the run may read no further
      }
      if (error < 0) {
        return S_OK;  // the end of the file, or as far as it can be read: what came is all
      }
      PacketUnref unref(packet_.get());
      if (packet_->stream_index != stream_index_) {
        continue;
      }
      // Decoded without its key, an encrypted sample is noise.
      if (IsEncryptedPacket(*packet_)) {
        return MEDIA_E_ENCRYPTED_STREAM;
      }
      const bool first_read = !attempt->read_any;
      attempt->read_any = true;
      if (!attempt->found_key) {
        // Formats without an index can land between keyframes. The stream's
        // first packet is tried whatever the demuxer calls it: a stream may
        // begin on an intra picture that no table names a keyframe.
        const bool stream_start = open_start_ && first_read && IsStreamStart(*packet_);
        NoteLanding(*packet_, first_read, attempt);
        if ((packet_->flags & AV_PKT_FLAG_KEY) == 0 && !stream_start) {
          continue;
        }
        if (!attempt->in_step) {
          // Its time, and that of every frame after it, would be a frame or
          // more off: an earlier landing times it right.
          attempt->passed_over_key = true;
          continue;
        }
        attempt->clean_start.Begin(stream_start, counted_ ? AV_NOPTS_VALUE : packet_->pts);
        attempt->found_key = true;
        attempt->key_time = PacketSeekTime(*packet_);
        attempt->key_pts = packet_->pts;
        // Without its own frame, the keyframe would be weighed by the first
        // frame after the edit, a predicted one that proves nothing, and
        // every step back would land on it again.
        attempt->key_before_edit = (packet_->flags & AV_PKT_FLAG_DISCARD) != 0;
        packet_->flags &= ~AV_PKT_FLAG_DISCARD;
        if (!decoder_.IsStarted()) {
          const HRESULT status = decoder_.Start(SpanFrom(*packet_));
          if (FAILED(status)) {
            return status;
          }
        }
        decoder_.ShowUnrecoveredFrames(attempt->clean_start.ShowsUnrecovered());
      }
      // A stream timed by count has no packet times to go by: it is read
      // on until a frame after the target comes out.
      const std::int64_t pts = counted_ ? AV_NOPTS_VALUE : packet_->pts;
      timeline_.Add(pts, counted_ ? AV_NOPTS_VALUE : packet_->dts, packet_->duration);
      if (decoder_.ReordersFrames()) {
        timeline_.NoteReordering();
      }
      if (drain_early_ && pts != AV_NOPTS_VALUE && pts > target_ &&
          known_at_or_before != AV_NOPTS_VALUE && timeline_.Settles(known_at_or_before, target_) &&
          (neighbours_ == nullptr || SentFrameBefore(known_at_or_before))) {
        // The frame on screen has been sent; this one, after it, is not needed.
        attempt->cut_at = known_at_or_before;
        return S_OK;
      }
      const bool skip = timeline_.HasPresentationTimes() && pts != AV_NOPTS_VALUE &&
                        known_at_or_before != AV_NOPTS_VALUE && pts < known_at_or_before &&
                        (neighbours_ == nullptr || !MayBeJustBeforeTarget(*packet_));
      decoder_.SkipNonReferenceFrames(skip);
      if (neighbours_ != nullptr && !skip && pts != AV_NOPTS_VALUE) {
        sent_.emplace_back(pts, packet_->duration);
      }
      if (pts != AV_NOPTS_VALUE && pts <= target_ &&
          (known_at_or_before == AV_NOPTS_VALUE || pts > known_at_or_before)) {
        known_at_or_before = pts;
      }
      const HRESULT status = Deliver(packet_.get(), attempt);
      if (FAILED(status) || attempt->state != SearchState::kSearching) {
        return status;
      }
      if (decoder_.IsOverBudget()) {
        return E_ABORT;
      }
      if (CanStopAfter(pts, known_at_or_before)) {
        // Rather than decoding on until the decoder releases this packet's
        // frame, the stream is ended here and the decoder gives up what it holds.
        attempt->cut_at = known_at_or_before;
        return S_OK;
      }
    }
  }

  // Whether reading may stop after the packet just sent, at `pts`, the
  // latest packet read at or before the target being at `known`: when that
  // packet's frame is certainly on screen and has been sent; with neighbours
  // wanted, also the packet of the frame after it, which the packets read
  // show when they lie end to end up to one after it.
  bool CanStopAfter(std::int64_t pts, std::int64_t known) const {
    if (!drain_early_ || pts == AV_NOPTS_VALUE || known == AV_NOPTS_VALUE) {
      return false;
    }
    if (neighbours_ == nullptr) {
      return pts == known && timeline_.Settles(pts, target_);
    }
    return timeline_.Settles(known, target_) &&
           (SentFrameBefore(known) || timeline_.Settles(known, SaturatingAdd(known, 1)));
  }

  // Whether the packet's frame may be the one shown just before the frame
  // on screen at the target: the frame after it, if as long, would be on
  // screen then (or its duration is unknown). With neighbours wanted, such a
  // frame is decoded even where nothing refers to it: the frame before is
  // the one the deinterlacer needs most, and costs least when it is a B-frame.
  bool MayBeJustBeforeTarget(const AVPacket& packet) const {
    if (packet.duration <= 0) {
      return true;
    }
    const std::int64_t end = SaturatingAdd(packet.pts, packet.duration);
    return end <= target_ && SaturatingAdd(end, packet.duration) > target_;
  }

  // Whether a packet whose frame is shown right up to `time` went to the
  // decoder (and not to be dropped) since the last seek.
  bool SentFrameBefore(std::int64_t time) const {
    return std::any_of(sent_.begin(), sent_.end(), [time](const auto& packet) {
      return packet.first < time && packet.second > 0 &&
             SaturatingAdd(packet.first, packet.second) >= time;
    });
  }

  struct PacketUnref {
    explicit PacketUnref(AVPacket* packet) : packet(packet) {}
    ~PacketUnref() { av_packet_unref(packet); }
    PacketUnref(const PacketUnref&) = delete;
    PacketUnref& operator=(const PacketUnref&) = delete;
    AVPacket* packet;
  };

  // A failure of one packet or frame is passed over, as players do, until
  // there have been too many; running out of memory is never passed over.
  HRESULT NoteFailure(HRESULT status) {
    if (status == E_OUTOFMEMORY) {
      return status;
    }
    last_failure_ = status;
    return --failures_left_ > 0 ? S_OK : status;
  }

  // DecodePacket, but AV1 units nothing refers to wait for the next packet,
  // which tells whether they can be on screen (av1_withholding.h): the
  // decoder of FFmpeg 5.1 ignores SkipNonReferenceFrames.
  HRESULT Deliver(const AVPacket* packet, Attempt* attempt) {
    if (const AVPacket* held = av1_.Release(packet, target_); held != nullptr) {
      const HRESULT status = DecodePacket(held, attempt);
      if (FAILED(status) || attempt->state != SearchState::kSearching) {
        return status;
      }
    }
    return packet != nullptr && av1_.Hold(*packet, target_) ? S_OK : DecodePacket(packet, attempt);
  }

  // The one place a packet goes to the decoder. Sends it (null: the end of
  // the stream), then takes every frame the decoder has, until it wants
  // more input, has ended, or a frame settles the search. A decoder that
  // will not take the packet yet is emptied and given it again.
  HRESULT DecodePacket(const AVPacket* packet, Attempt* attempt) {
    for (;;) {
      const DecoderResult sent = decoder_.Send(packet);
      if (sent.flow == DecoderFlow::kFailed) {
        const HRESULT status = NoteFailure(sent.failure);
        if (FAILED(status)) {
          return status;
        }
      }
      bool took_frame = false;
      for (;;) {
        const DecoderResult received = decoder_.Receive(received_.get());
        if (received.flow == DecoderFlow::kAgain || received.flow == DecoderFlow::kEnded) {
          break;
        }
        if (received.flow == DecoderFlow::kFailed) {
          // The frames after a failed one are taken after the next packet.
          const HRESULT status = NoteFailure(received.failure);
          if (FAILED(status)) {
            return status;
          }
          break;
        }
        took_frame = true;
        const HRESULT status = Consider(attempt);
        if (FAILED(status) || attempt->state == SearchState::kSettled) {
          return status;
        }
      }
      if (sent.flow != DecoderFlow::kAgain) {
        return S_OK;
      }
      if (!took_frame) {
        return E_UNEXPECTED;  // a decoder that neither takes input nor gives output
      }
    }
  }

  // Weighs the frame just received against the target.
  HRESULT Consider(Attempt* attempt) {
    if (!attempt->clean_start.Judge(*received_)) {
      attempt->refused_start = true;
      attempt->state = SearchState::kSettled;
      av_frame_unref(received_.get());
      return S_OK;
    }
    if (attempt->clean_start.Withholds(*received_)) {
      av_frame_unref(received_.get());
      return S_OK;
    }
    const bool before_edit = attempt->key_before_edit && received_->pts == attempt->key_pts;
    if (!before_edit) {
      NoteOrder(*received_);
    }
    if (IsFalseKeyframe(attempt)) {
      attempt->false_key = true;
      attempt->state = SearchState::kSettled;
      av_frame_unref(received_.get());
      return S_OK;
    }
    if (before_edit) {
      av_frame_unref(received_.get());
      return S_OK;
    }
    // Frames are shown in the order the decoder gives them, each at FFmpeg's
    // best guess of its time (its presentation timestamp, or the decoding
    // timestamp where presentation timestamps have gone back more often than
    // decoding ones). A frame without a time, or whose time is not after the
    // frame before it (the frames drained from the decoder of a stream that
    // has decoding times alone carry those, out of order), follows the one
    // before it.
    std::int64_t time =
        counted_ ? clock_.TimeOf(frames_counted_++) : received_->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE || (previous_time_ != AV_NOPTS_VALUE && time <= previous_time_)) {
      if (previous_end_ == AV_NOPTS_VALUE) {
        av_frame_unref(received_.get());
        return S_OK;
      }
      time = previous_end_;
    }
    previous_time_ = time;
    previous_end_ = EndOf(*received_, time);
    if (time <= target_) {
      if (attempt->shown == nullptr || time >= attempt->shown_time) {
        if (neighbours_ != nullptr) {
          KeepBefore(attempt, time);
        }
        HRESULT status = Keep(&attempt->shown);
        attempt->shown_time = time;
        return status;
      }
      av_frame_unref(received_.get());
      return S_OK;
    }
    if (attempt->shown == nullptr && attempt->first == nullptr) {
      attempt->first_time = time;
      // The stream's first frame is shown at the target: with neighbours
      // wanted, the search goes on for the frame after it. (Any other first
      // frame after the target only sends the search further back.)
      const bool stream_starts_here =
          stream_.start_time != AV_NOPTS_VALUE && time <= stream_.start_time;
      attempt->state = neighbours_ != nullptr && stream_starts_here ? SearchState::kSearching
                                                                    : SearchState::kSettled;
      return Keep(&attempt->first);
    }
    // A frame after the target: the one before it, if any, is on screen.
    attempt->state = SearchState::kSettled;
    if (neighbours_ != nullptr) {
      return Keep(&attempt->after);
    }
    av_frame_unref(received_.get());
    return S_OK;
  }

  // The frame on screen so far becomes the one before the frame just
  // received, if it is shown right up to it; no other is its neighbour
  // (frames between them may have been dropped undecoded).
  void KeepBefore(Attempt* attempt, std::int64_t time) {
    if (attempt->shown != nullptr && EndOf(*attempt->shown, attempt->shown_time) >= time) {
      std::swap(attempt->before, attempt->shown);
    } else {
      attempt->before.reset();
    }
  }

  // Whether the frame just received shows that the packet decoding started
  // from was no keyframe: before any keyframe or intra picture, a frame
  // shown from the keyframe's time on that is predicted (some files list
  // every tenth frame as a keyframe, B-frames included; a decoder fills the
  // missing references with grey) or that the decoder reports damaged.
  // Leading pictures, shown before the keyframe, may come first. An intra
  // picture the decoder does not call a keyframe (an H.264 I-frame without
  // a recovery point) is one to start from, as the decoder itself does.
  bool IsFalseKeyframe(Attempt* attempt) const {
    if (attempt->trust_key || attempt->seen_intra || counted_ ||
        attempt->key_pts == AV_NOPTS_VALUE || received_->pts == AV_NOPTS_VALUE ||
        received_->pts < attempt->key_pts) {
      return false;
    }
    // Frames the decoder calls unrecovered have been passed over already,
    // unless a clean start vouches for them.
    const bool damaged = received_->decode_error_flags != 0;
    const bool intra = received_->key_frame != 0 || received_->pict_type == AV_PICTURE_TYPE_I ||
                       received_->pict_type == AV_PICTURE_TYPE_NONE;
    attempt->seen_intra = intra && !damaged;
    return !attempt->seen_intra;
  }

  HRESULT Keep(FramePtr* slot) {
    if (*slot == nullptr) {
      slot->reset(av_frame_alloc());
      if (*slot == nullptr) {
        return E_OUTOFMEMORY;
      }
    }
    av_frame_unref(slot->get());
    av_frame_move_ref(slot->get(), received_.get());
    return S_OK;
  }

  // Frames coming out with presentation timestamps going back show that the
  // decoder reorders, whatever it said beforehand.
  void NoteOrder(const AVFrame& frame) {
    if (frame.pts == AV_NOPTS_VALUE) {
      return;
    }
    if (previous_pts_ != AV_NOPTS_VALUE && frame.pts < previous_pts_) {
      timeline_.NoteReordering();
    }
    previous_pts_ = frame.pts;
  }

  // Where the frame stops being shown: its timestamp plus its duration, or
  // one frame period of the stream when the file gives no duration.
  std::int64_t EndOf(const AVFrame& frame, std::int64_t time) const {
    if (counted_) {
      return SaturatingAdd(time, clock_.Period());
    }
    std::int64_t duration = frame.pkt_duration;
    if (duration <= 0) {
      const AVRational rate = FrameRateRational(stream_);
      duration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), stream_.time_base) : 0;
    }
    return SaturatingAdd(time, duration);
  }

  AVFormatContext& file_;
  AVStream& stream_;
  const int stream_index_;
  const std::int64_t target_;
  VideoDecoder& decoder_;
  FrameNeighbours* neighbours_;  // null when they are not wanted
  // Whether frames are timed by their count from the stream's start, and
  // how many have come out since the last seek.
  const bool counted_;
  const FrameCountClock clock_;
  std::int64_t frames_counted_ = 0;
  PacketPtr packet_;
  FramePtr received_;
  // Of the last frame received since the last seek: the time it is shown at,
  // where it stops being shown, and its own presentation timestamp.
  std::int64_t previous_time_ = AV_NOPTS_VALUE;
  std::int64_t previous_end_ = AV_NOPTS_VALUE;
  std::int64_t previous_pts_ = AV_NOPTS_VALUE;
  PacketTimeline timeline_;  // of the packets read since the last seek
  // With neighbours wanted: presentation time and duration of the packets
  // sent since the last seek whose frames the decoder keeps.
  std::vector<std::pair<std::int64_t, std::int64_t>> sent_;
  Av1Withholding av1_{stream_};  // AV1 units held back from the decoder
  bool drain_early_ = true;      // whether a packet known to be on screen cuts the reading
  // Whether a run from the stream's first packet is weighed as a clean start
  // (clean_start.h), which it may begin at whatever the demuxer calls it.
  bool open_start_ = true;
  int packets_left_ = kMaxPacketsRead;
  int failures_left_ = kMaxDecodeFailures;
  HRESULT last_failure_ = S_OK;
};

}  // namespace

HRESULT FindFrameOnScreen(AVFormatContext& file, int stream_index, std::int64_t target,
                          VideoDecoder& decoder, FramePtr* frame, std::int64_t* frame_time,
                          FrameNeighbours* neighbours) {
  frame->reset();
  *frame_time = 0;
  if (neighbours != nullptr) {
    *neighbours = {};
  }
  FrameSearch search(file, stream_index, target, decoder, neighbours);
  return search.Run(frame, frame_time);
}

}  // namespace platform::reader
