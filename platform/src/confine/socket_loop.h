// Moving whole messages through a stream socket: the one loop both ends of a
// confined child's socket use.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace platform::confine {

// Bounds the receiver's own work per message when the other end is not
// trusted: every message of n bytes must arrive (or leave) in at most
// kSpareWakeups + ceil(n / kMinBytesPerWakeup) wake-ups. A peer that sends a
// picture a byte at a time would otherwise make this end wake, poll and
// receive once for every byte. An honest sender never comes near the bound:
// the kernel cuts a stream socket's send() into pieces of at least 2 KiB even
// at the smallest send buffer it allows (32 KiB and more at the usual
// sizes), and each wake-up takes at least one whole piece; so a 100 MB 8K
// picture arrives in at most some 50,000 wake-ups, where the bound allows
// 100,000. (SO_RCVLOWAT would spare the wake-ups instead, but poll(2) on a
// Unix socket does not heed it.)
inline constexpr std::size_t kMinBytesPerWakeup = 1024;
inline constexpr std::size_t kSpareWakeups = 16;

// How far a move may go. Without a deadline the move blocks for as long as
// the peer takes and counts no wake-ups: for the end that trusts its peer to
// be watched by someone else.
struct MoveBounds {
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

enum class MoveEnd {
  kDone,
  kOutOfTime,       // the deadline passed
  kClosed,          // the peer closed its end, or the socket failed
  kTooManyWakeups,  // the bytes came (or went) in more pieces than allowed
};

// Sends or receives exactly `bytes` through `socket`, retrying interrupted
// calls, within the bounds. Never raises SIGPIPE.
MoveEnd SendAll(int socket, const void* data, std::size_t bytes, const MoveBounds& bounds);
MoveEnd ReceiveAll(int socket, void* data, std::size_t bytes, const MoveBounds& bounds);

}  // namespace platform::confine
