#include "h264_intra_start.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mp4_boxes.h"

namespace frame_tests {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr int kNonIdrSlice = 1;
constexpr int kIdrSlice = 5;
constexpr int kSequenceParameters = 7;
constexpr int kPictureParameters = 8;
constexpr int kBaselineProfile = 66;
constexpr int kMainProfile = 77;
constexpr int kIntraSlice = 2;  // slice_type modulo 5
constexpr int kSliceTypes = 5;
constexpr int kMinLog2 = 4;  // the parameter sets store log2 sizes less 4
constexpr int kMaxGolombZeros = 31;
constexpr std::size_t kAvcLengthBytes = 4;
constexpr std::size_t kAvcConfigHeaderBytes = 5;      // before the count of parameter sets
constexpr std::uint8_t kAvcSequenceCountMask = 0x1F;  // the count shares its byte

// Reads bits of a NAL unit's payload with its emulation prevention removed.
class BitReader {
 public:
  explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}

  std::uint32_t Bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) {
        ok_ = false;
        return 0;
      }
      const int bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
      value = (value << 1) | static_cast<std::uint32_t>(bit);
      ++position_;
    }
    return value;
  }
  std::uint32_t Golomb() {
    int zeros = 0;
    while (ok_ && Bits(1) == 0) {
      if (++zeros > kMaxGolombZeros) {
        ok_ = false;
        return 0;
      }
    }
    return (1u << zeros) - 1 + Bits(zeros);
  }
  std::int32_t SignedGolomb() {
    const std::uint32_t code = Golomb();
    return (code & 1) != 0 ? static_cast<std::int32_t>((code + 1) / 2)
                           : -static_cast<std::int32_t>(code / 2);
  }
  std::size_t Position() const { return position_; }
  bool Ok() const { return ok_; }

 private:
  const Bytes& bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

class BitWriter {
 public:
  void Bits(int count, std::uint32_t value) {
    for (int i = count - 1; i >= 0; --i) {
      Bit(((value >> i) & 1) != 0);
    }
  }
  void Golomb(std::uint32_t value) {
    const std::uint32_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) {
      ++length;
    }
    Bits(length, 0);
    Bits(length + 1, code);
  }
  void SignedGolomb(std::int32_t value) {
    Golomb(value > 0 ? static_cast<std::uint32_t>(2 * value - 1)
                     : static_cast<std::uint32_t>(-2 * value));
  }
  // CABAC slice data starts at a byte boundary, reached with one bits.
  void AlignWithOnes() {
    while (used_ % 8 != 0) {
      Bit(true);
    }
  }
  const Bytes& Data() const { return bytes_; }

 private:
  void Bit(bool bit) {
    if (used_ % 8 == 0) {
      bytes_.push_back(0);
    }
    if (bit) {
      bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    }
    ++used_;
  }
  Bytes bytes_;
  std::size_t used_ = 0;
};

Bytes WithoutEmulationPrevention(const std::uint8_t* begin, const std::uint8_t* end) {
  Bytes out;
  int zeros = 0;
  for (const std::uint8_t* at = begin; at != end; ++at) {
    if (zeros >= 2 && *at == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(*at);
    zeros = *at == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes WithEmulationPrevention(const Bytes& payload) {
  Bytes out;
  int zeros = 0;
  for (const std::uint8_t byte : payload) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// What the slice header's layout depends on, from the parameter sets.
struct SliceLayout {
  int frame_num_bits = 0;
  int order_count_type = 0;
  int order_count_lsb_bits = 0;
  bool frame_pictures_only = false;
  bool cabac = false;
  bool bottom_field_order = false;
  bool redundant_count = false;
  bool deblocking_control = false;
  bool single_slice_group = false;
};

// A NAL unit: its header byte, then its payload as stored.
struct NalUnit {
  std::uint8_t* begin;
  std::size_t size;
  int Type() const { return begin[0] & kNalTypeMask; }
  Bytes Payload() const { return WithoutEmulationPrevention(begin + 1, begin + size); }
};

bool ReadSequenceParameters(const NalUnit& nal, SliceLayout* layout) {
  const Bytes payload = nal.Payload();
  BitReader in(payload);
  const std::uint32_t profile = in.Bits(8);
  in.Bits(16);  // constraint flags, level
  in.Golomb();  // id
  if (profile != kBaselineProfile && profile != kMainProfile) {
    return false;  // the others carry chroma and scaling fields first
  }
  layout->frame_num_bits = static_cast<int>(in.Golomb()) + kMinLog2;
  layout->order_count_type = static_cast<int>(in.Golomb());
  if (layout->order_count_type == 0) {
    layout->order_count_lsb_bits = static_cast<int>(in.Golomb()) + kMinLog2;
  } else if (layout->order_count_type == 1) {
    return false;
  }
  in.Golomb();  // reference frames
  in.Bits(1);   // gaps in frame_num allowed
  in.Golomb();  // width
  in.Golomb();  // height
  layout->frame_pictures_only = in.Bits(1) == 1;
  return in.Ok();
}

bool ReadPictureParameters(const NalUnit& nal, SliceLayout* layout) {
  const Bytes payload = nal.Payload();
  BitReader in(payload);
  in.Golomb();  // id
  in.Golomb();  // sequence parameter set id
  layout->cabac = in.Bits(1) == 1;
  layout->bottom_field_order = in.Bits(1) == 1;
  layout->single_slice_group = in.Golomb() == 0;
  if (!layout->single_slice_group) {
    return false;
  }
  in.Golomb();  // reference indices, list 0
  in.Golomb();  // and list 1
  in.Bits(3);   // weighted prediction
  in.SignedGolomb();
  in.SignedGolomb();
  in.SignedGolomb();  // quantiser offsets
  layout->deblocking_control = in.Bits(1) == 1;
  in.Bits(1);  // constrained intra prediction
  layout->redundant_count = in.Bits(1) == 1;
  return in.Ok();
}

// Copies an IDR I slice's header into that of a non-IDR one: the IDR id
// goes, and the reference marking of an IDR picture (two flags) becomes
// sliding-window marking, or adaptive marking with no operation when that
// keeps the slice's size. Then the CABAC data, as it was.
std::optional<Bytes> RewriteSlice(const NalUnit& nal, const SliceLayout& layout, bool adaptive) {
  const Bytes payload = nal.Payload();
  BitReader in(payload);
  BitWriter out;
  out.Golomb(in.Golomb());  // first macroblock
  const std::uint32_t slice_type = in.Golomb();
  out.Golomb(slice_type);
  out.Golomb(in.Golomb());  // picture parameter set id
  out.Bits(layout.frame_num_bits, in.Bits(layout.frame_num_bits));
  in.Golomb();  // IDR id
  if (layout.order_count_type == 0) {
    out.Bits(layout.order_count_lsb_bits, in.Bits(layout.order_count_lsb_bits));
    if (layout.bottom_field_order) {
      out.SignedGolomb(in.SignedGolomb());
    }
  }
  if (layout.redundant_count) {
    out.Golomb(in.Golomb());
  }
  in.Bits(2);  // no output of prior pictures, long-term reference
  out.Bits(1, adaptive ? 1 : 0);
  if (adaptive) {
    out.Golomb(0);  // the end of the (empty) list of operations
  }
  out.SignedGolomb(in.SignedGolomb());  // quantiser delta
  if (layout.deblocking_control) {
    const std::uint32_t deblocking = in.Golomb();
    out.Golomb(deblocking);
    if (deblocking != 1) {
      out.SignedGolomb(in.SignedGolomb());
      out.SignedGolomb(in.SignedGolomb());
    }
  }
  while (in.Ok() && in.Position() % 8 != 0) {
    if (in.Bits(1) != 1) {
      return std::nullopt;  // not the alignment before CABAC data
    }
  }
  if (!in.Ok() || slice_type % kSliceTypes != kIntraSlice) {
    return std::nullopt;
  }
  out.AlignWithOnes();
  Bytes rewritten = out.Data();
  rewritten.insert(rewritten.end(), payload.begin() + in.Position() / 8, payload.end());
  Bytes nal_unit{static_cast<std::uint8_t>((nal.begin[0] & ~kNalTypeMask) | kNonIdrSlice)};
  const Bytes stored = WithEmulationPrevention(rewritten);
  nal_unit.insert(nal_unit.end(), stored.begin(), stored.end());
  return nal_unit;
}

bool RewriteInPlace(const NalUnit& nal, const SliceLayout& layout) {
  if (!layout.frame_pictures_only || !layout.cabac || !layout.single_slice_group) {
    return false;
  }
  for (const bool adaptive : {false, true}) {
    const std::optional<Bytes> rewritten = RewriteSlice(nal, layout, adaptive);
    if (rewritten && rewritten->size() == nal.size) {
      std::copy(rewritten->begin(), rewritten->end(), nal.begin);
      return true;
    }
  }
  return false;
}

// Rewrites the run of IDR slices that starts at the first of `units`.
bool RewriteFirstIdrPicture(const std::vector<NalUnit>& units, SliceLayout layout) {
  bool rewrote = false;
  for (const NalUnit& nal : units) {
    if (nal.Type() == kSequenceParameters && !rewrote && !ReadSequenceParameters(nal, &layout)) {
      return false;
    }
    if (nal.Type() == kPictureParameters && !rewrote && !ReadPictureParameters(nal, &layout)) {
      return false;
    }
    if (nal.Type() == kIdrSlice) {
      if (!RewriteInPlace(nal, layout)) {
        return false;
      }
      rewrote = true;
    } else if (rewrote) {
      break;
    }
  }
  return rewrote;
}

std::uint8_t* AsBytes(std::vector<char>& bytes, std::size_t at) {
  return reinterpret_cast<std::uint8_t*>(bytes.data() + at);
}

// The parameter sets of an 'avcC' box, as NAL units.
std::optional<SliceLayout> ReadAvcConfiguration(std::vector<char>& mp4, const Box& avcc) {
  std::size_t at = avcc.offset + kBoxHeaderBytes + kAvcConfigHeaderBytes;
  const std::size_t end = avcc.offset + avcc.size;
  SliceLayout layout;
  for (const int type : {kSequenceParameters, kPictureParameters}) {
    if (at >= end) {
      return std::nullopt;
    }
    const int count = static_cast<unsigned char>(mp4[at]) &
                      (type == kSequenceParameters ? kAvcSequenceCountMask : 0xFF);
    ++at;
    for (int i = 0; i < count; ++i) {
      if (at + 2 > end) {
        return std::nullopt;
      }
      const std::size_t size =
          (static_cast<unsigned char>(mp4[at]) << 8) | static_cast<unsigned char>(mp4[at + 1]);
      at += 2;
      if (size == 0 || at + size > end) {
        return std::nullopt;
      }
      const NalUnit nal{AsBytes(mp4, at), size};
      const bool read = type == kSequenceParameters ? ReadSequenceParameters(nal, &layout)
                                                    : ReadPictureParameters(nal, &layout);
      if (!read) {
        return std::nullopt;
      }
      at += size;
    }
  }
  return layout;
}

// The sample description's 'avcC': a box inside the 'avc1' entry, which
// starts with fields of its own, so found by its type.
std::optional<Box> FindAvcConfiguration(const std::vector<char>& mp4) {
  const std::optional<Box> stsd = FindPath(mp4, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
  if (!stsd) {
    return std::nullopt;
  }
  for (std::size_t at = stsd->offset + 4; at + 4 <= stsd->offset + stsd->size; ++at) {
    if (mp4[at] == 'a' && mp4[at + 1] == 'v' && mp4[at + 2] == 'c' && mp4[at + 3] == 'C') {
      const Box avcc{at - 4, ReadBig32(mp4, at - 4)};
      if (avcc.size >= kBoxHeaderBytes && avcc.offset + avcc.size <= stsd->offset + stsd->size) {
        return avcc;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool StartOnNonIdrIntra(std::vector<char>& mp4) {
  const std::optional<Box> avcc = FindAvcConfiguration(mp4);
  const std::optional<Box> mdat = FindChild(mp4, 0, mp4.size(), "mdat");
  if (!avcc || !mdat) {
    return false;
  }
  const std::optional<SliceLayout> layout = ReadAvcConfiguration(mp4, *avcc);
  if (!layout) {
    return false;
  }
  // ffmpeg writes the first sample at the start of the first 'mdat'.
  std::vector<NalUnit> units;
  const std::size_t end = mdat->offset + mdat->size;
  for (std::size_t at = mdat->offset + kBoxHeaderBytes; at + kAvcLengthBytes <= end;) {
    const std::size_t size = ReadBig32(mp4, at);
    at += kAvcLengthBytes;
    if (size == 0 || at + size > end) {
      break;
    }
    units.push_back(NalUnit{AsBytes(mp4, at), size});
    at += size;
  }
  return RewriteFirstIdrPicture(units, *layout);
}

bool StartByteStreamOnNonIdrIntra(std::vector<char>& h264) {
  // Units run from after one start code (00 00 01) to the next start code,
  // less the zero byte of a four-byte one.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 3 <= h264.size(); ++at) {
    if (h264[at] == 0 && h264[at + 1] == 0 && h264[at + 2] == 1) {
      starts.push_back(at + 3);
      at += 2;
    }
  }
  std::vector<NalUnit> units;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 3 : h264.size();
    while (end > starts[i] && i + 1 < starts.size() && h264[end - 1] == 0) {
      --end;
    }
    if (end > starts[i]) {
      units.push_back(NalUnit{AsBytes(h264, starts[i]), end - starts[i]});
    }
  }
  return RewriteFirstIdrPicture(units, SliceLayout{});
}

}  // namespace frame_tests
