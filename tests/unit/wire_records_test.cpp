// The records the tool and its reader exchange: what an honest side sends
// comes through whole, and whatever else a compromised reader could send is
// refused by the record's validator, or by the header, before any field is
// used.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/directshow.h"
#include "wire/link.h"
#include "wire/records.h"

namespace {

using platform::picture::PictureGeometry;
using platform::wire::Codec;
using platform::wire::Grab;
using platform::wire::Grabbed;
using platform::wire::GrabMode;
using platform::wire::Open;
using platform::wire::Opened;
using platform::wire::Stream;
using platform::wire::StreamKind;

// Comparisons with NaN are false, so a check written as "refuse if below zero" would let it
// through; the rows using it make sure it is caught.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Passes a check for a lower bound alone, so the rows using it need a test for finite values or an
// upper bound.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The valid record that the refusal rows start from. It has to stay valid: if it were refused by
// itself, each row that changes one field would pass whatever that field did. The round-trip test
// below guards this. The values agree with each other: at 30000/1001 frames a second a frame lasts
// 33.3667 ms, which is 333667 units of 100 ns.
Stream Video() {
  Stream stream;
  stream.kind = StreamKind::kVideo;
  stream.length_seconds = 12.5;
  stream.frame_rate = 30000.0 / 1001;
  stream.frame_time = 333667;
  stream.geometry = {1440, 1080, 90, true};
  stream.codec_tag = 0x34363248;  // "H264"
  stream.intra_only = false;
  stream.bit_rate = 8'000'000;
  stream.coded_width = 1080;
  stream.coded_height = 1440;
  stream.bits_per_pixel = 24;
  return stream;
}

// A stream without a picture carries a failure in picture_status and leaves geometry, codec tag
// and the other picture fields at their defaults. Rows below set some of them and expect a
// refusal.
Stream Audio() {
  Stream stream;
  stream.kind = StreamKind::kAudio;
  stream.length_seconds = 12.5;
  stream.picture_status = VFW_E_INVALIDMEDIATYPE;
  return stream;
}

// The codec fixes the size of the body at compile time, so a record's encoding has the same length
// whatever its values.
template <class Record>
std::array<std::uint8_t, Codec<Record>::kBytes> Encoded(const Record& record) {
  std::array<std::uint8_t, Codec<Record>::kBytes> body{};
  Codec<Record>::Encode(record, body.data());
  return body;
}

// Writes the decoded record to out even when the result is false, so callers must check the result
// first. Record can be deduced only from out, because the array's size is no help to the compiler;
// calls without out have to name it, as in DecodesBody<Record>(body).
template <class Record>
bool DecodesBody(const std::array<std::uint8_t, Codec<Record>::kBytes>& body,
                 Record* out = nullptr) {
  Record decoded;
  const bool valid = Codec<Record>::Decode(body.data(), &decoded);
  if (out != nullptr) {
    *out = decoded;
  }
  return valid;
}

// Sends a record through both directions. The refusal rows rely on Encode writing bad values as
// they are, so that the verdict comes from Decode.
template <class Record>
bool Decodes(const Record& record) {
  return DecodesBody<Record>(Encoded(record));
}

bool SameGeometry(const PictureGeometry& a, const PictureGeometry& b) {
  return a.width == b.width && a.height == b.height && a.rotation == b.rotation &&
         a.mirrored == b.mirrored;
}

// Sends valid records there and back and compares them field by field. Values at the edge of what
// is allowed, such as kMaxStreams and kMaxFrameSeconds, are included, so that a validator which
// becomes too strict fails here. A field added to Stream needs its own comparison in the loop.
TEST(WireRecords, HonestRecordsComeThroughWhole) {
  for (const Stream& sent : {Video(), Audio()}) {
    Stream got;
    ASSERT_TRUE(DecodesBody(Encoded(sent), &got));
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.length_seconds, sent.length_seconds);
    EXPECT_EQ(got.frame_rate, sent.frame_rate);
    EXPECT_EQ(got.frame_time, sent.frame_time);
    EXPECT_EQ(got.picture_status, sent.picture_status);
    EXPECT_TRUE(SameGeometry(got.geometry, sent.geometry));
    EXPECT_EQ(got.codec_tag, sent.codec_tag);
    EXPECT_EQ(got.intra_only, sent.intra_only);
    EXPECT_EQ(got.bit_rate, sent.bit_rate);
    EXPECT_EQ(got.coded_width, sent.coded_width);
    EXPECT_EQ(got.coded_height, sent.coded_height);
    EXPECT_EQ(got.bits_per_pixel, sent.bits_per_pixel);
  }

  for (const bool measure : {false, true}) {
    Open open;
    ASSERT_TRUE(DecodesBody(Encoded(Open{measure}), &open));
    EXPECT_EQ(open.measure_lengths, measure);
  }

  // An opened file may report up to kMaxStreams streams, and a failed one reports its status with
  // none. The refusal table holds the opposite of both.
  Opened opened;
  ASSERT_TRUE(DecodesBody(Encoded(Opened{S_OK, platform::wire::kMaxStreams}), &opened));
  EXPECT_EQ(opened.streams, platform::wire::kMaxStreams);
  ASSERT_TRUE(DecodesBody(Encoded(Opened{VFW_E_UNKNOWN_FILE_TYPE, 0}), &opened));
  EXPECT_EQ(opened.status, VFW_E_UNKNOWN_FILE_TYPE);

  for (const GrabMode mode : {GrabMode::kExact, GrabMode::kKeyframe}) {
    const Grab sent{3, 61.25, {7680, 4320, 270, true}, mode};
    Grab grab;
    ASSERT_TRUE(DecodesBody(Encoded(sent), &grab));
    EXPECT_EQ(grab.stream, 3);
    EXPECT_EQ(grab.seconds, 61.25);
    EXPECT_TRUE(SameGeometry(grab.geometry, sent.geometry));
    EXPECT_EQ(grab.mode, mode);
  }
  // A request without a mode asks for the frame on screen.
  EXPECT_EQ(Grab{}.mode, GrabMode::kExact);

  // Covers a frame, no frame (S_FALSE) and failures. With only the status given, the time stays 0,
  // which is the one value allowed beside a status other than S_OK.
  for (const HRESULT status : {S_OK, S_FALSE, E_ABORT, MEDIA_E_ENCRYPTED_STREAM}) {
    Grabbed grabbed;
    ASSERT_TRUE(DecodesBody(Encoded(Grabbed{status}), &grabbed));
    EXPECT_EQ(grabbed.status, status);
    EXPECT_EQ(grabbed.frame_seconds, 0);
  }
  // Compared exactly, not within a tolerance: 1.92 has no exact binary form, so a codec that
  // stored the time in fewer bits would show here.
  for (const double seconds : {0.0, 1.92, platform::wire::kMaxFrameSeconds}) {
    Grabbed grabbed;
    ASSERT_TRUE(DecodesBody(Encoded(Grabbed{S_OK, seconds}), &grabbed));
    EXPECT_EQ(grabbed.frame_seconds, seconds);
  }
}

// Looks at the raw bytes, because a round trip would also succeed if both directions used the same
// wrong order. The status takes the first four bytes, then 0x01020304 follows with its lowest byte
// first: 4, 3, 2, 1.
TEST(WireRecords, FieldsAreLittleEndianAndOfFixedWidth) {
  const auto body = Encoded(Opened{S_OK, 0x01020304});
  EXPECT_EQ((std::vector<std::uint8_t>(body.begin(), body.end())),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 4, 3, 2, 1}));
}

// Holds a function instead of a record, so that rows for different record types fit in one table
// and the decoding runs inside the test.
struct Refused {
  std::string name;
  std::function<bool()> decodes;
};

void PrintTo(const Refused& row, std::ostream* out) {
  *out << row.name;
}

class WireValidator : public testing::TestWithParam<Refused> {};

TEST_P(WireValidator, RefusesWhatNoHonestSideSends) {
  EXPECT_FALSE(GetParam().decodes());
}

// A video record with one field changed.
template <class Change>
std::function<bool()> VideoWith(Change change) {
  // Captures a copy of the change, since the function runs long after the row was built. Each call
  // starts from a fresh Video().
  return [change] {
    Stream stream = Video();
    change(stream);
    return Decodes(stream);
  };
}

// A record's bytes with one byte set.
template <class Record>
std::function<bool()> BytesWith(const Record& record, std::size_t at, std::uint8_t value) {
  // Reaches values that the struct cannot hold, such as a flag of 2 or a reserved byte that is
  // set. The offset is not checked and must be below the record's kBytes.
  return [record, at, value] {
    auto body = Encoded(record);
    body[at] = value;
    return DecodesBody<Record>(body);
  };
}

// The offsets given to BytesWith follow the wire layout: in a Grab, byte 4 is the flag, 5 the mode
// and 6 reserved. If fields move, these numbers must move too, or a row may spoil another field
// and still pass. Row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Records, WireValidator,
    testing::Values(
        Refused{"OpenFlagNeitherSetNorClear", BytesWith(Open{true}, 0, 2)},
        Refused{"OpenReservedByteSet", BytesWith(Open{false}, 3, 1)},
        Refused{"OpenedWithAnotherSuccess",
                [] {
                  // S_FALSE counts as success for SUCCEEDED(), so a validator that asked only that
                  // would accept it.
                  return Decodes(Opened{S_FALSE, 0});
                }},
        Refused{"OpenedFailedWithStreams",
                [] {
                  return Decodes(Opened{E_FAIL, 1});
                }},
        Refused{"OpenedWithTooManyStreams",
                [] {
                  return Decodes(Opened{S_OK, platform::wire::kMaxStreams + 1});
                }},
        Refused{"StreamOfUnknownKind", BytesWith(Video(), 0, 4)},
        Refused{"StreamFlagNeitherSetNorClear", BytesWith(Video(), 1, 2)},
        Refused{"StreamReservedByteSet", BytesWith(Video(), 3, 1)},
        Refused{"PictureWithoutWidth", VideoWith([](Stream& s) { s.geometry.width = 0; })},
        Refused{"PictureTooTall", VideoWith([](Stream& s) { s.geometry.height = 16385; })},
        Refused{"PictureTurnedPartly", VideoWith([](Stream& s) { s.geometry.rotation = 45; })},
        Refused{"PictureTooManyPixels", VideoWith([](Stream& s) {
                  // Neither side exceeds 16384, yet the product is 268435456 pixels, so this row
                  // is about the area and not the sides.
                  s.geometry.width = 16384;
                  s.geometry.height = 16384;
                })},
        Refused{"PictureStatusAnotherSuccess",
                VideoWith([](Stream& s) { s.picture_status = S_FALSE; })},
        Refused{"FailedPictureWithAGeometry",
                VideoWith([](Stream& s) { s.picture_status = MEDIA_E_ENCRYPTED_STREAM; })},
        Refused{"AudioWithAPicture",
                [] {
                  Stream audio = Audio();
                  audio.picture_status = S_OK;
                  // An ordinary size, so that the refusal comes from audio having a picture and
                  // not from the geometry.
                  audio.geometry = {640, 480, 0, false};
                  return Decodes(audio);
                }},
        Refused{"AudioWithAFormat",
                [] {
                  Stream audio = Audio();
                  audio.codec_tag = 0x31637661;
                  return Decodes(audio);
                }},
        Refused{"LengthNotANumber", VideoWith([](Stream& s) { s.length_seconds = kNaN; })},
        Refused{"LengthEndless", VideoWith([](Stream& s) { s.length_seconds = kInfinity; })},
        Refused{"RateBelowZero", VideoWith([](Stream& s) { s.frame_rate = -30; })},
        Refused{"FrameTimeBelowZero", VideoWith([](Stream& s) { s.frame_time = -1; })},
        Refused{"GrabOfNoStream",
                [] {
                  // The mode is left out and falls back to kExact, and the size is ordinary, which
                  // leaves the stream number as the only fault.
                  return Decodes(Grab{-1, 0, {640, 480, 0, false}});
                }},
        Refused{"GrabAtNoTime",
                [] {
                  return Decodes(Grab{0, kNaN, {640, 480, 0, false}});
                }},
        Refused{"GrabBeforeTheStart",
                [] {
                  return Decodes(Grab{0, -1, {640, 480, 0, false}});
                }},
        Refused{"GrabOfNoSize",
                [] {
                  return Decodes(Grab{0, 0, {0, 480, 0, false}});
                }},
        Refused{"GrabFlagNeitherSetNorClear", BytesWith(Grab{0, 0, {640, 480, 0, false}}, 4, 7)},
        Refused{"GrabOfUnknownMode", BytesWith(Grab{0, 0, {640, 480, 0, false}}, 5, 2)},
        Refused{"GrabReservedByteSet", BytesWith(Grab{0, 0, {640, 480, 0, false}}, 6, 1)},
        Refused{"GrabbedWithAnotherSuccess", [] { return Decodes(Grabbed{S_FALSE + 1}); }},
        Refused{"GrabbedFrameAtNoTime", [] { return Decodes(Grabbed{S_OK, kNaN}); }},
        Refused{"GrabbedFrameEndless", [] { return Decodes(Grabbed{S_OK, kInfinity}); }},
        Refused{"GrabbedFrameBeforeTheStart", [] { return Decodes(Grabbed{S_OK, -0.04}); }},
        Refused{"GrabbedFrameBeyondAnyFile",
                [] { return Decodes(Grabbed{S_OK, platform::wire::kMaxFrameSeconds * 2}); }},
        Refused{"NoFrameWithATime", [] { return Decodes(Grabbed{S_FALSE, 1.5}); }},
        Refused{"FailureWithATime", [] { return Decodes(Grabbed{E_FAIL, 1.5}); }},
        Refused{"GrabbedReservedByteSet", BytesWith(Grabbed{S_OK, 1.5}, 4, 1)}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// A link that hands over bytes written into it beforehand.
class RecordedLink {
 public:
  explicit RecordedLink(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The tests only receive, so a send reports failure.
  HRESULT Send(const void*, std::size_t) { return E_FAIL; }
  HRESULT Receive(void* data, std::size_t bytes) {
    // Gives all the bytes asked for or none. taken_ never passes the size, so the subtraction
    // cannot wrap, whereas adding bytes to taken_ could overflow for a huge request.
    if (bytes > bytes_.size() - taken_) {
      return E_ABORT;  // as a reader that ran out of time
    }
    std::memcpy(data, bytes_.data() + taken_, bytes);
    taken_ += bytes;
    return S_OK;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t taken_ = 0;
};

// An Opened record's header and body, the header's byte `at` set when asked.
std::vector<std::uint8_t> OpenedBytes(int at = -1, std::uint8_t value = 0) {
  std::vector<std::uint8_t> bytes(platform::wire::kHeaderBytes + Codec<Opened>::kBytes);
  // The header announces the length of the body that follows it, so both are written from the same
  // Codec constant.
  platform::wire::EncodeHeader(platform::wire::Tag::kOpened, Codec<Opened>::kBytes, bytes.data());
  Codec<Opened>::Encode(Opened{S_OK, 2}, bytes.data() + platform::wire::kHeaderBytes);
  // The default of -1 leaves the record intact. Other values must lie within the header and body,
  // as nothing checks them.
  if (at >= 0) {
    bytes[static_cast<std::size_t>(at)] = value;
  }
  return bytes;
}

// Receives one intact record, then the same record with one header byte changed at a time. Each
// change must give kBrokenRecord, although the body behind it is still valid.
TEST(WireLink, TakesOnlyTheRecordItWaitsFor) {
  Opened opened;
  RecordedLink honest(OpenedBytes());
  ASSERT_EQ(platform::wire::Receive(honest, &opened), S_OK);
  EXPECT_EQ(opened.streams, 2U);

  // Offsets into the header: version at 0, tag at 2, and the lowest byte of the length at 4. An
  // Opened body has 8 bytes, so the last row announces 9.
  const struct {
    const char* name;
    int at;
    std::uint8_t value;
  } broken[] = {{"another version", 0, platform::wire::kVersion + 1},
                {"another tag", 2, static_cast<std::uint8_t>(platform::wire::Tag::kGrabbed)},
                {"another length", 4, Codec<Opened>::kBytes + 1}};
  for (const auto& row : broken) {
    RecordedLink link(OpenedBytes(row.at, row.value));
    EXPECT_EQ(platform::wire::Receive(link, &opened), platform::wire::kBrokenRecord) << row.name;
  }

  // The link's own failure comes back as it is.
  RecordedLink cut(std::vector<std::uint8_t>(platform::wire::kHeaderBytes));
  EXPECT_EQ(platform::wire::Receive(cut, &opened), E_ABORT);
}

}  // namespace
