#include "confine/socket_loop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform::confine {

namespace {

// poll(2)'s timeout for what is left before the deadline.
int PollTimeout(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT32_MAX));
}

// Moves `bytes`, `step` sending or receiving some of those left (as send(2)
// or recv(2) would) with `flags` added. Bounded, it waits in poll(2) for
// `events` between steps and never blocks in the step itself.
template <class Step>
MoveEnd Move(int socket, short events, std::size_t bytes, const MoveBounds& bounds, Step step) {
  const bool bounded = bounds.deadline.has_value();
  std::size_t wakeups_left =
      kSpareWakeups + bytes / kMinBytesPerWakeup + (bytes % kMinBytesPerWakeup != 0 ? 1 : 0);
  while (bytes > 0) {
    if (bounded) {
      if (wakeups_left == 0) {
        return MoveEnd::kTooManyWakeups;
      }
      --wakeups_left;
      pollfd ready{socket, events, 0};
      const int polled = ::poll(&ready, 1, PollTimeout(*bounds.deadline));
      if (polled == 0) {
        return MoveEnd::kOutOfTime;
      }
      if (polled < 0) {
        if (errno == EINTR) {
          continue;
        }
        return MoveEnd::kClosed;
      }
    }
    const ssize_t moved = step(bytes, bounded ? MSG_DONTWAIT : 0);
    if (moved < 0) {
      if (errno == EINTR || (bounded && errno == EAGAIN)) {
        continue;
      }
      return MoveEnd::kClosed;
    }
    if (moved == 0) {
      return MoveEnd::kClosed;  // the peer closed its end
    }
    bytes -= static_cast<std::size_t>(moved);
  }
  return MoveEnd::kDone;
}

}  // namespace

MoveEnd SendAll(int socket, const void* data, std::size_t bytes, const MoveBounds& bounds) {
  const auto* next = static_cast<const char*>(data);
  return Move(socket, POLLOUT, bytes, bounds, [socket, &next](std::size_t left, int flags) {
    const ssize_t sent = ::send(socket, next, left, MSG_NOSIGNAL | flags);
    next += sent > 0 ? sent : 0;
    return sent;
  });
}

MoveEnd ReceiveAll(int socket, void* data, std::size_t bytes, const MoveBounds& bounds) {
  auto* next = static_cast<char*>(data);
  return Move(socket, POLLIN, bytes, bounds, [socket, &next](std::size_t left, int flags) {
    const ssize_t got = ::recv(socket, next, left, flags);
    next += got > 0 ? got : 0;
    return got;
  });
}

}  // namespace platform::confine
