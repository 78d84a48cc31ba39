// The program the confinement tests start as a confined child, `confined_work`,
// and what it and the tests agree on. Its command line is
//   confined_work WORK LIMITS [ARGUMENT...]
// WORK names one piece of work (work_table.h). LIMITS is kUnconfined (the
// work runs as it was started: for what only the starter can make true),
// kReaderLimits (the reader's own), or Limits(data, cpu): the reader's filter
// and limits with those two figures in their place. The work finds the file
// it was given at kChildFileDescriptor and its starter at
// kChildChannelDescriptor, as the reader does; most answer one int.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace confined_work {

inline constexpr char kUnconfined[] = "unconfined";
inline constexpr char kReaderLimits[] = "reader";

// The LIMITS token for ReaderLimits(data_bytes, cpu_seconds).
inline std::string Limits(rlim_t data_bytes, rlim_t cpu_seconds) {
  return std::to_string(data_bytes) + "," + std::to_string(cpu_seconds);
}

// The exit status of the program when its command line names no work or no
// limits it knows, and when it could not confine itself: no work was done.
inline constexpr int kExitMisused = 2;
inline constexpr int kExitUnconfined = 125;

// Byte `index` of the long answer (work "long-answer"): no period a short
// shift or a lost piece could hide in.
inline unsigned char LongAnswerByte(std::size_t index) {
  return static_cast<unsigned char>(index * 7 + index / 4093);
}

// What work "signals" finds wrong with the signals it started with: a bit
// for each, 0 when all is as the starter promises.
enum SignalFault : int {
  kCpuSignalNotDefault = 1 << 0,   // SIGXCPU not at SIG_DFL
  kPipeSignalNotDefault = 1 << 1,  // SIGPIPE not at SIG_DFL
  kSignalsBlocked = 1 << 2,        // some signal blocked
};

// Work "describe" answers with a 32-bit length and then that many bytes of
// lines "KEY VALUE", these keys in this order: how many variables its
// environment holds; each word of its command line, the program's name
// first; each descriptor it holds open; each standard stream that leads to
// /dev/null; and the device and inode of its file ("DEV:INO"), when it
// holds one.
inline constexpr char kEnvironmentKey[] = "environment";
inline constexpr char kArgumentKey[] = "argument";
inline constexpr char kOpenKey[] = "open";
inline constexpr char kNullKey[] = "null";
inline constexpr char kFileKey[] = "file";
using DescriptionLength = std::uint32_t;

}  // namespace confined_work
