// What the tool and its reader say to each other over their socket, and in
// this order:
//
//   tool:   Open
//   reader: Opened, then (when its status is S_OK) Opened::streams Stream
//   tool:   Grab
//   reader: Grabbed, then (when its status is S_OK) the picture: the
//           BitmapBytes(Grab::geometry) bytes of a bottom-up 24-bit bitmap
//
// and the reader ends. Each record travels as a header (version, tag, body
// length) and a body of fixed width: integers of fixed size, least
// significant byte first, flags as single bytes, floating point as its IEEE
// bits; nothing of either side's memory layout crosses. A record is taken in
// only whole and valid (each has a validator, applied on receipt): the
// reader has parsed a stranger's file and may say anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/geometry.h"
#include "platform/types.h"

namespace platform::wire {

// Raised whenever a record's layout or meaning changes; a record of another
// version is refused.
inline constexpr std::uint16_t kVersion = 2;

// Most streams one file may report; a file with more is refused when read.
inline constexpr std::uint32_t kMaxStreams = 256;

// The latest time a delivered frame may be said to be shown at: the reader
// looks no further into any file (target_timestamp.h's kMaxSeekSeconds).
inline constexpr double kMaxFrameSeconds = 1e12;

enum class Tag : std::uint16_t {
  kOpened = 1,
  kStream = 2,
  kGrab = 3,
  kGrabbed = 4,
  kOpen = 5,
};

// The tool's first word, before the reader reads the file: what it is to
// learn of the streams. A length the container does not state is measured
// only when asked for, since measuring reads to the end of the file, which
// a caller that never needs a length should not wait for.
struct Open {
  // Whether a video stream whose container states no length to trust is
  // measured from its packets (its own Stream::start_seconds and
  // length_seconds); when not, its length is the file's as the container
  // states it (0 for a placeholder).
  bool measure_lengths = false;
};

// The reader's answer once it has read, or failed to read, the file's
// header.
struct Opened {
  HRESULT status = S_OK;      // S_OK, or why the file could not be read
  std::uint32_t streams = 0;  // Stream records that follow: none unless S_OK
};

// What a stream holds, as a player would class it.
enum class StreamKind : std::uint8_t {
  kVideo = 0,  // moving pictures (not cover art)
  kAudio = 1,
  kText = 2,   // subtitles
  kOther = 3,  // attached pictures, data, attachments
};

// One stream of the file.
struct Stream {
  StreamKind kind = StreamKind::kOther;
  // Where its first frame is shown, in seconds from the start of the file
  // (the clock of Grab::seconds), and how long it lasts from there to the
  // end of its last frame (a video's own, not its file's, where its
  // container states it or Open::measure_lengths asked for it measured); 0
  // when not known.
  double start_seconds = 0;
  double length_seconds = 0;
  double frame_rate = 0;        // frames per second; 0 when not known
  std::int64_t frame_time = 0;  // how long a frame is shown, in 100 ns; 0 when not known
  // Whether its pictures can be taken; `geometry` is theirs when S_OK.
  HRESULT picture_status = S_OK;
  picture::PictureGeometry geometry;
  // What the stream's media type is made of (video; zero otherwise).
  std::uint32_t codec_tag = 0;  // four-character code; 0 when it has none
  bool intra_only = false;      // every picture stands alone
  std::uint32_t bit_rate = 0;   // bits per second; 0 when not known
  std::int32_t coded_width = 0;
  std::int32_t coded_height = 0;
  std::uint16_t bits_per_pixel = 0;
};

// Which frame a Grab asks for at its time.
enum class GrabMode : std::uint8_t {
  kExact = 0,     // the frame on screen then
  kKeyframe = 1,  // the keyframe at or before then, as decoding from it shows it
};

// The tool's request: the picture at `seconds` in stream `stream`, chosen
// as `mode` says, in this geometry.
struct Grab {
  std::int32_t stream = 0;
  double seconds = 0;
  picture::PictureGeometry geometry;
  GrabMode mode = GrabMode::kExact;
};

// The reader's answer to Grab: S_OK with the picture after it, S_FALSE when
// no picture is on screen then, or why none could be taken.
struct Grabbed {
  HRESULT status = S_OK;
  // With S_OK, when the delivered frame is shown, in seconds from the start
  // of the file (from 0 to kMaxFrameSeconds); 0 otherwise.
  double frame_seconds = 0;
};

// Each record's tag, the width of its body, and its encoding. Decode reads
// exactly kBytes bytes and is the record's validator: false when they do not
// form a record an honest side sends (*record is then unspecified).
template <class Record>
struct Codec;

template <>
struct Codec<Open> {
  static constexpr Tag kTag = Tag::kOpen;
  static constexpr std::size_t kBytes = 4;
  static void Encode(const Open& record, std::uint8_t* body);
  static bool Decode(const std::uint8_t* body, Open* record);
};

template <>
struct Codec<Opened> {
  static constexpr Tag kTag = Tag::kOpened;
  static constexpr std::size_t kBytes = 8;
  static void Encode(const Opened& record, std::uint8_t* body);
  static bool Decode(const std::uint8_t* body, Opened* record);
};

template <>
struct Codec<Stream> {
  static constexpr Tag kTag = Tag::kStream;
  static constexpr std::size_t kBytes = 72;
  static void Encode(const Stream& record, std::uint8_t* body);
  static bool Decode(const std::uint8_t* body, Stream* record);
};

template <>
struct Codec<Grab> {
  static constexpr Tag kTag = Tag::kGrab;
  static constexpr std::size_t kBytes = 32;
  static void Encode(const Grab& record, std::uint8_t* body);
  static bool Decode(const std::uint8_t* body, Grab* record);
};

template <>
struct Codec<Grabbed> {
  static constexpr Tag kTag = Tag::kGrabbed;
  static constexpr std::size_t kBytes = 16;
  static void Encode(const Grabbed& record, std::uint8_t* body);
  static bool Decode(const std::uint8_t* body, Grabbed* record);
};

// The header before each body: version, tag and the body's width.
inline constexpr std::size_t kHeaderBytes = 8;
void EncodeHeader(Tag tag, std::size_t body_bytes, std::uint8_t* header);
// Whether the header is of this version and announces a `tag` record of
// `body_bytes`: the one header a receiver that waits for that record takes.
bool IsHeaderOf(const std::uint8_t* header, Tag tag, std::size_t body_bytes);

}  // namespace platform::wire
