/*
 * Turns the wire's records into fixed-length bodies and back, for the Send and Receive templates
 * of link.h. A writer and a reader each move a cursor over the body, so an Encode and its Decode
 * must name the same fields in the same order and width. Decode also judges what it read, such as
 * flags, padding, enum ranges and whether the status fits the other fields. It fills the record
 * along the way, so after a false the record's contents must not be used.
 */
#include "wire/records.h"

#include <bit>
#include <cmath>

namespace platform::wire {

namespace {

// Writes fields one after another, least significant byte first.
class BodyWriter {
 public:
  // Knows no end: the body must have room for everything written, so a codec's kBytes has to
  // change along with its fields.
  explicit BodyWriter(std::uint8_t* body) : next_(body) {}

  void U8(std::uint8_t value) { *next_++ = value; }
  void U16(std::uint16_t value) { Bytes(value, 2); }
  void U32(std::uint32_t value) { Bytes(value, 4); }
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void I64(std::int64_t value) { Bytes(static_cast<std::uint64_t>(value), 8); }
  void F64(double value) { Bytes(std::bit_cast<std::uint64_t>(value), 8); }
  void Flag(bool value) { U8(value ? 1 : 0); }
  void Zeros(int count) {
    for (int i = 0; i < count; ++i) {
      U8(0);
    }
  }
  // Leaves out `mirrored`, which the Stream and Grab codecs send as a flag of their own.
  void Geometry(const picture::PictureGeometry& geometry) {
    I32(geometry.width);
    I32(geometry.height);
    I32(geometry.rotation);
  }

 private:
  // Shifting makes the order independent of the machine: 0x1234 in two bytes goes out as 0x34,
  // 0x12.
  void Bytes(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
      *next_++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  std::uint8_t* next_;
};

// Reads what BodyWriter wrote. Flag and Zeros check what they read: false
// once anything read was out of shape.
class BodyReader {
 public:
  explicit BodyReader(const std::uint8_t* body) : next_(body) {}

  std::uint8_t U8() { return *next_++; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Bytes(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Bytes(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(Bytes(8)); }
  double F64() { return std::bit_cast<double>(Bytes(8)); }
  bool Flag() {
    const std::uint8_t value = U8();
    // A flag has one valid form for each value, so a byte of 2 spoils the whole body instead of
    // passing for true.
    sound_ = sound_ && value <= 1;
    return value == 1;
  }
  void Zeros(int count) {
    for (int i = 0; i < count; ++i) {
      // Once sound_ is false the && skips U8 and the cursor stays put, so later fields are read
      // from the wrong place. That does no harm as long as each Decode ends by asking sound().
      sound_ = sound_ && U8() == 0;
    }
  }
  void Geometry(picture::PictureGeometry* geometry) {
    geometry->width = I32();
    geometry->height = I32();
    geometry->rotation = I32();
  }
  bool sound() const { return sound_; }

 private:
  std::uint64_t Bytes(int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      // Widened to 64 bits before the shift, which reaches 56 for the eighth byte.
      value |= std::uint64_t{*next_++} << (8 * i);
    }
    return value;
  }

  const std::uint8_t* next_;
  bool sound_ = true;
};

// Finiteness is tested because any bit pattern can arrive as a double, infinities and NaN
// included.
bool IsCount(double value) {
  return std::isfinite(value) && value >= 0;
}

bool IsUnsetGeometry(const picture::PictureGeometry& geometry) {
  return geometry.width == 0 && geometry.height == 0 && geometry.rotation == 0 &&
         !geometry.mirrored;
}

}  // namespace

// Eight bytes: version, tag, then body length, the same layout for every version check in
// IsHeaderOf.
void EncodeHeader(Tag tag, std::size_t body_bytes, std::uint8_t* header) {
  BodyWriter writer(header);
  writer.U16(kVersion);
  writer.U16(static_cast<std::uint16_t>(tag));
  writer.U32(static_cast<std::uint32_t>(body_bytes));
}

bool IsHeaderOf(const std::uint8_t* header, Tag tag, std::size_t body_bytes) {
  BodyReader reader(header);
  const std::uint16_t version = reader.U16();
  const std::uint16_t got_tag = reader.U16();
  const std::uint32_t got_bytes = reader.U32();
  return version == kVersion && got_tag == static_cast<std::uint16_t>(tag) &&
         got_bytes == body_bytes;
}

void Codec<Open>::Encode(const Open& record, std::uint8_t* body) {
  BodyWriter writer(body);
  writer.Flag(record.measure_lengths);
  writer.Zeros(3);
}

bool Codec<Open>::Decode(const std::uint8_t* body, Open* record) {
  BodyReader reader(body);
  record->measure_lengths = reader.Flag();
  reader.Zeros(3);
  return reader.sound();
}

void Codec<Opened>::Encode(const Opened& record, std::uint8_t* body) {
  BodyWriter writer(body);
  writer.I32(record.status);
  writer.U32(record.streams);
}

// Success may carry up to kMaxStreams streams, zero included. Any other status must be a failure
// with no streams, so S_FALSE is refused.
bool Codec<Opened>::Decode(const std::uint8_t* body, Opened* record) {
  BodyReader reader(body);
  record->status = reader.I32();
  record->streams = reader.U32();
  if (record->status == S_OK) {
    return record->streams <= kMaxStreams;
  }
  return FAILED(record->status) && record->streams == 0;
}

// The body takes 72 bytes; the two zero bytes after bits_per_pixel bring the first double to
// offset 40, a multiple of eight.
void Codec<Stream>::Encode(const Stream& record, std::uint8_t* body) {
  BodyWriter writer(body);
  writer.U8(static_cast<std::uint8_t>(record.kind));
  writer.Flag(record.intra_only);
  writer.Flag(record.geometry.mirrored);
  writer.Zeros(1);
  writer.I32(record.picture_status);
  writer.Geometry(record.geometry);
  writer.U32(record.codec_tag);
  writer.U32(record.bit_rate);
  writer.I32(record.coded_width);
  writer.I32(record.coded_height);
  writer.U16(record.bits_per_pixel);
  writer.Zeros(2);
  writer.F64(record.length_seconds);
  writer.F64(record.frame_rate);
  writer.F64(record.start_seconds);
  writer.I64(record.frame_time);
}

bool Codec<Stream>::Decode(const std::uint8_t* body, Stream* record) {
  BodyReader reader(body);
  const std::uint8_t kind = reader.U8();
  record->intra_only = reader.Flag();
  record->geometry.mirrored = reader.Flag();
  reader.Zeros(1);
  record->picture_status = reader.I32();
  reader.Geometry(&record->geometry);
  record->codec_tag = reader.U32();
  record->bit_rate = reader.U32();
  record->coded_width = reader.I32();
  record->coded_height = reader.I32();
  record->bits_per_pixel = reader.U16();
  reader.Zeros(2);
  record->length_seconds = reader.F64();
  record->frame_rate = reader.F64();
  record->start_seconds = reader.F64();
  record->frame_time = reader.I64();
  // The kind is still a plain byte here, so a value past kOther is refused before it becomes an
  // enum.
  if (!reader.sound() || kind > static_cast<std::uint8_t>(StreamKind::kOther)) {
    return false;
  }
  record->kind = static_cast<StreamKind>(kind);
  const bool video = record->kind == StreamKind::kVideo;
  // Only video has pictures and a format; the rest say nothing of either.
  const bool sound_picture =
      record->picture_status == S_OK
          ? video && picture::IsValidGeometry(record->geometry)
          : FAILED(record->picture_status) && IsUnsetGeometry(record->geometry);
  // A video's coded size is the container's word, whatever it is; the
  // picture's own size is checked above.
  const bool sound_format = video || (record->codec_tag == 0 && !record->intra_only &&
                                      record->bit_rate == 0 && record->coded_width == 0 &&
                                      record->coded_height == 0 && record->bits_per_pixel == 0);
  // Zero passes for the times and the rate, since it is also what an unknown frame rate is
  // reported as.
  return sound_picture && sound_format && IsCount(record->start_seconds) &&
         IsCount(record->length_seconds) && IsCount(record->frame_rate) && record->frame_time >= 0;
}

// The four zero bytes after the geometry bring `seconds` to offset 24 in a body of 32.
void Codec<Grab>::Encode(const Grab& record, std::uint8_t* body) {
  BodyWriter writer(body);
  writer.I32(record.stream);
  writer.Flag(record.geometry.mirrored);
  writer.U8(static_cast<std::uint8_t>(record.mode));
  writer.Zeros(2);
  writer.Geometry(record.geometry);
  writer.Zeros(4);
  writer.F64(record.seconds);
}

bool Codec<Grab>::Decode(const std::uint8_t* body, Grab* record) {
  BodyReader reader(body);
  record->stream = reader.I32();
  record->geometry.mirrored = reader.Flag();
  const std::uint8_t mode = reader.U8();
  reader.Zeros(2);
  reader.Geometry(&record->geometry);
  reader.Zeros(4);
  record->seconds = reader.F64();
  if (mode > static_cast<std::uint8_t>(GrabMode::kKeyframe)) {
    return false;
  }
  record->mode = static_cast<GrabMode>(mode);
  // The geometry has to be valid before SendPicture sizes the bitmap from it. The stream index is
  // only known to be non-negative: its upper bound depends on the opened file, which is not at
  // hand here.
  return reader.sound() && record->stream >= 0 && IsCount(record->seconds) &&
         picture::IsValidGeometry(record->geometry);
}

void Codec<Grabbed>::Encode(const Grabbed& record, std::uint8_t* body) {
  BodyWriter writer(body);
  writer.I32(record.status);
  writer.Zeros(4);
  writer.F64(record.frame_seconds);
}

bool Codec<Grabbed>::Decode(const std::uint8_t* body, Grabbed* record) {
  BodyReader reader(body);
  record->status = reader.I32();
  reader.Zeros(4);
  record->frame_seconds = reader.F64();
  if (!reader.sound()) {
    return false;
  }
  // Only a delivered frame has a time; it is where the reader can look.
  if (record->status == S_OK) {
    return IsCount(record->frame_seconds) && record->frame_seconds <= kMaxFrameSeconds;
  }
  // S_FALSE is accepted here, unlike in Opened, but like a failure it must come with a time of
  // exactly zero.
  return (record->status == S_FALSE || FAILED(record->status)) && record->frame_seconds == 0;
}

}  // namespace platform::wire
