/*
 * Builds a transport stream in memory: the program tables once at the start, then the access units
 * of the streams in turn, each wrapped in a PES packet. Section frames a table with its length and
 * CRC, and Pes puts the time ahead of an access unit. Both kinds of payload go through Packetizer,
 * which cuts them into 188-byte packets. It keeps a continuity counter for each PID, so one
 * instance has to serve the whole file.
 */
#include "ts_writer.h"

#include <algorithm>

namespace crafted {

namespace {

constexpr std::size_t kPacketSize = 188;
constexpr std::size_t kPacketHeader = 4;
constexpr std::size_t kPacketPayload = kPacketSize - kPacketHeader;
constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::uint8_t kStuffingByte = 0xFF;

constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kSdtPid = 0x0011;
constexpr std::uint16_t kPmtPid = 0x1000;
// Stream i gets this PID plus i, which stays below kPmtPid for up to 3840 streams.
constexpr std::uint16_t kFirstVideoPid = 0x0100;

constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kPmtTableId = 0x02;
constexpr std::uint8_t kSdtActualTableId = 0x42;
constexpr std::uint8_t kStreamTypeH264 = 0x1B;
constexpr std::uint8_t kServiceDescriptorTag = 0x48;
constexpr std::uint8_t kServiceTypeTelevision = 0x01;
constexpr std::uint8_t kVideoStreamId = 0xE0;

constexpr std::uint16_t kProgramNumber = 1;
constexpr std::uint16_t kTransportStreamId = 1;
constexpr std::uint16_t kOriginalNetworkId = 1;

constexpr std::uint32_t kPesClock = 90000;
// ffmpeg's muxer starts near here too; a stream need not start at zero.
constexpr std::uint64_t kFirstPts = kPesClock;

constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7;

void Append(ByteString& out, const ByteString& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The CRC-32 of MPEG sections: highest bit first, starting from all ones, with no final inversion,
// so the common zlib CRC-32 gives a different value. A reader that runs it over a section
// including its CRC gets zero.
std::uint32_t MpegCrc(const ByteString& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1;
    }
  }
  return crc;
}

// A long-form section: table id, length, the id field, version 0 current,
// section 0 of 0, the body and the CRC.
ByteString Section(std::uint8_t table_id, std::uint16_t id, const ByteString& body) {
  // Counts what follows the length field: five more header bytes, the body and four bytes of CRC.
  // The four-byte body of ProgramAssociation gives 13, and 16 for the whole section. The high bits
  // share a byte with the 0xB0 marker bits, so the length must fit in 12 bits.
  const std::size_t length = 5 + body.size() + 4;
  ByteString section = {table_id,
                        static_cast<std::uint8_t>(0xB0 | (length >> 8)),
                        static_cast<std::uint8_t>(length),
                        static_cast<std::uint8_t>(id >> 8),
                        static_cast<std::uint8_t>(id),
                        0xC1,
                        0x00,
                        0x00};
  Append(section, body);
  // The CRC covers everything from the table id to the end of the body, so it is taken before its
  // own bytes are added.
  const std::uint32_t crc = MpegCrc(section);
  for (int shift = 24; shift >= 0; shift -= 8) {
    section.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  return section;
}

// Turns payloads into packets and remembers the next continuity counter of each PID between calls.
// A fresh instance in mid-stream would restart the counters, which a demultiplexer takes for lost
// packets.
class Packetizer {
 public:
  // Splits payload over packets of pid, the first marked as a unit start;
  // the last is filled out with adaptation-field stuffing.
  void Put(std::uint16_t pid, const ByteString& payload, ByteString& out) {
    // A reference, so that the increments below carry over to the next call for this PID.
    std::uint8_t& counter = counters_[pid];
    std::size_t at = 0;
    bool first = true;
    // The body runs at least once, so an empty payload still produces one packet, made up of
    // stuffing.
    do {
      const std::size_t left = payload.size() - at;
      const std::size_t carried = std::min(left, kPacketPayload);
      // A payload of 200 bytes fills one packet with 184 and leaves 16 for the second, which then
      // needs 168 bytes of adaptation field: a length byte of 167, a flags byte and 166 stuffing
      // bytes.
      const std::size_t stuffing = kPacketPayload - carried;
      out.push_back(kSyncByte);
      out.push_back(static_cast<std::uint8_t>((first ? 0x40 : 0x00) | (pid >> 8)));
      out.push_back(static_cast<std::uint8_t>(pid));
      // 0x10 announces payload only, 0x30 an adaptation field followed by payload. The counter
      // shares the byte and must stay within its low four bits, hence the mask on the next line.
      out.push_back(static_cast<std::uint8_t>((stuffing > 0 ? 0x30 : 0x10) | counter));
      counter = (counter + 1) & 0x0F;
      if (stuffing > 0) {
        // The adaptation field's length byte counts itself out.
        out.push_back(static_cast<std::uint8_t>(stuffing - 1));
        // A gap of one byte is filled by the length byte alone, with value zero; there is no room
        // for flags.
        if (stuffing > 1) {
          out.push_back(0x00);  // no flags
          out.insert(out.end(), stuffing - 2, kStuffingByte);
        }
      }
      out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                 payload.begin() + static_cast<std::ptrdiff_t>(at + carried));
      at += carried;
      first = false;
    } while (at < payload.size());
  }

  // A section behind its pointer field.
  void PutSection(std::uint16_t pid, const ByteString& section, ByteString& out) {
    // The pointer field counts the bytes before the section starts; zero means it follows at once.
    // Only sections have this byte, so PES packets go straight to Put.
    ByteString payload = {0x00};
    Append(payload, section);
    Put(pid, payload, out);
  }

 private:
  // PIDs have 13 bits, so 0x2000 entries cover the full range and Put can index by PID directly.
  std::uint8_t counters_[0x2000] = {};
};

// Tells a reader that program 1 is described on kPmtPid. The 0xE0 sets the three reserved bits
// above the 13-bit PID, so 0x1000 is written as F0 00.
ByteString ProgramAssociation() {
  return Section(
      kPatTableId, kTransportStreamId,
      {static_cast<std::uint8_t>(kProgramNumber >> 8), static_cast<std::uint8_t>(kProgramNumber),
       static_cast<std::uint8_t>(0xE0 | (kPmtPid >> 8)), static_cast<std::uint8_t>(kPmtPid)});
}

ByteString ProgramMap(std::size_t streams) {
  // The first stream carries no clock references; ffmpeg reads times from the PES headers.
  ByteString body = {static_cast<std::uint8_t>(0xE0 | (kFirstVideoPid >> 8)),
                     static_cast<std::uint8_t>(kFirstVideoPid), 0xF0, 0x00};
  // Five bytes for each stream: type, PID and an empty descriptor list. The PIDs must match those
  // TsFile sends the video on.
  for (std::size_t i = 0; i < streams; ++i) {
    const auto pid = static_cast<std::uint16_t>(kFirstVideoPid + i);
    Append(body, {kStreamTypeH264, static_cast<std::uint8_t>(0xE0 | (pid >> 8)),
                  static_cast<std::uint8_t>(pid), 0xF0, 0x00});
  }
  return Section(kPmtTableId, kProgramNumber, body);
}

ByteString ServiceDescription(const ByteString& name) {
  static const ByteString kProvider = {'c', 'r', 'a', 'f', 't', 'e', 'd'};
  // The 3 counts the service type and the two string length bytes: a name of 4 bytes gives 3 + 7 +
  // 4 = 14. The length is a single byte, so a name can have at most 245 bytes.
  ByteString descriptor = {kServiceDescriptorTag,
                           static_cast<std::uint8_t>(3 + kProvider.size() + name.size()),
                           kServiceTypeTelevision, static_cast<std::uint8_t>(kProvider.size())};
  Append(descriptor, kProvider);
  descriptor.push_back(static_cast<std::uint8_t>(name.size()));
  Append(descriptor, name);
  ByteString body = {static_cast<std::uint8_t>(kOriginalNetworkId >> 8),
                     static_cast<std::uint8_t>(kOriginalNetworkId), 0xFF,
                     static_cast<std::uint8_t>(kProgramNumber >> 8),
                     static_cast<std::uint8_t>(kProgramNumber),
                     0xFC,  // no EIT
                     // running (4), not scrambled, then the descriptors' length
                     static_cast<std::uint8_t>(0x80 | (descriptor.size() >> 8)),
                     static_cast<std::uint8_t>(descriptor.size())};
  Append(body, descriptor);
  return Section(kSdtActualTableId, kTransportStreamId, body);
}

// A PES packet of unbounded length with only a presentation time.
ByteString Pes(std::uint64_t pts, const ByteString& access_unit) {
  // The zero length is the unbounded form, allowed for video in transport streams. The second 0x80
  // says that only a presentation time follows, in 5 bytes. Its 33 bits are split into 3, 15 and
  // 15, each group closed by a marker bit: 90000 becomes 21 00 05 BF 21.
  ByteString pes = {0x00,
                    0x00,
                    0x01,
                    kVideoStreamId,
                    0x00,
                    0x00,
                    0x80,
                    0x80,
                    0x05,
                    static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                    static_cast<std::uint8_t>(pts >> 22),
                    static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
                    static_cast<std::uint8_t>(pts >> 7),
                    static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE))};
  Append(pes, access_unit);
  return pes;
}

}  // namespace

ByteString TsFile(const TsProgram& program) {
  ByteString out;
  Packetizer packets;
  // The tables go first so that a reader knows the video PIDs before their packets arrive.
  packets.PutSection(kPatPid, ProgramAssociation(), out);
  packets.PutSection(kPmtPid, ProgramMap(program.streams.size()), out);
  if (program.service_name) {
    packets.PutSection(kSdtPid, ServiceDescription(*program.service_name), out);
  }
  // Streams may differ in length. The loop runs to the longest, and a shorter one simply stops
  // contributing.
  std::size_t longest = 0;
  for (const auto& units : program.streams) {
    longest = std::max(longest, units.size());
  }
  for (std::size_t unit = 0; unit < longest; ++unit) {
    // Multiplying before dividing keeps rounding from adding up: at 7 frames a second unit 7 falls
    // exactly one second after the first. Units with the same index share a time in all streams.
    // frame_rate must be positive.
    const std::uint64_t pts = kFirstPts + unit * kPesClock / program.frame_rate;
    for (std::size_t stream = 0; stream < program.streams.size(); ++stream) {
      if (unit < program.streams[stream].size()) {
        packets.Put(static_cast<std::uint16_t>(kFirstVideoPid + stream),
                    Pes(pts, program.streams[stream][unit]), out);
      }
    }
  }
  return out;
}

}  // namespace crafted
