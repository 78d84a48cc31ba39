// What one run may spend on reading a video, whatever the file holds. Fixed
// here: the tool reads no configuration.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace platform::confine {

// The run's whole budget: at most this much memory resident in any of its
// processes, and this much processor time across them.
inline constexpr rlim_t kRunMemoryBytes = rlim_t{1} << 30;
inline constexpr rlim_t kRunCpuSeconds = 60;

// The reader's share. Its data (heap and private mappings) stays below the
// run's memory, leaving room for its code; its
// processor time leaves the rest of the run the time to write the picture.
inline constexpr rlim_t kReaderDataBytes = kRunMemoryBytes - (rlim_t{64} << 20);
inline constexpr rlim_t kReaderCpuSeconds = kRunCpuSeconds - 5;
// A reader that neither answers nor uses its processor time (a deadlock
// among a decoder's threads) is stopped after this long.
inline constexpr std::chrono::seconds kReaderLifetime{90};

}  // namespace platform::confine
