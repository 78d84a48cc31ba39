// Records (records.h) sent and taken over one end of the socket.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "wire/records.h"

namespace platform::wire {

// One end of the socket: moves bytes, all of them or fail, with the statuses
// of the side that holds it. A compile-time interface, not a virtual one:
// the reader's end runs under a filter where a sanitizer build's check of a
// virtual call cannot read the memory it checks.
template <class End>
concept Link = requires(End& end, const void* out, void* in, std::size_t bytes) {
  { end.Send(out, bytes) } -> std::same_as<HRESULT>;
  { end.Receive(in, bytes) } -> std::same_as<HRESULT>;
};

// What Receive returns when the bytes that came are not the record waited
// for: a wrong version, tag or length, or a body its validator refuses. The
// sender has broken the wire, and is taken for failed.
inline constexpr HRESULT kBrokenRecord = E_FAIL;

// Sends the record, its header and body in one piece. The link's status.
template <Link End, class Record>
HRESULT Send(End& link, const Record& record) {
  std::array<std::uint8_t, kHeaderBytes + Codec<Record>::kBytes> bytes;
  EncodeHeader(Codec<Record>::kTag, Codec<Record>::kBytes, bytes.data());
  Codec<Record>::Encode(record, bytes.data() + kHeaderBytes);
  return link.Send(bytes.data(), bytes.size());
}

// Receives a record of this kind: S_OK; the link's status when it fails;
// kBrokenRecord when what came is not a valid such record.
template <Link End, class Record>
HRESULT Receive(End& link, Record* record) {
  std::array<std::uint8_t, kHeaderBytes + Codec<Record>::kBytes> bytes;
  const HRESULT status = link.Receive(bytes.data(), bytes.size());
  if (FAILED(status)) {
    return status;
  }
  if (!IsHeaderOf(bytes.data(), Codec<Record>::kTag, Codec<Record>::kBytes) ||
      !Codec<Record>::Decode(bytes.data() + kHeaderBytes, record)) {
    return kBrokenRecord;
  }
  return S_OK;
}

}  // namespace platform::wire
