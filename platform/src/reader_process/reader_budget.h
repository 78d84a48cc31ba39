// What one run may spend on reading a video, whatever the file holds, and
// what the reader may call. Fixed here: the tool reads no configuration.
#pragma once

#include <sys/resource.h>

#include "confine/self_confinement.h"

namespace platform::reader_process {

// The run's whole budget: at most this much memory resident in any of its
// processes, and this much processor time across them.
inline constexpr rlim_t kRunMemoryBytes = rlim_t{1} << 30;
inline constexpr rlim_t kRunCpuSeconds = 60;

// The reader's share. Its data (heap and private mappings) stays below the
// run's memory, leaving room for its code; its
// processor time leaves the rest of the run the time to write the picture.
inline constexpr rlim_t kReaderDataBytes = kRunMemoryBytes - (rlim_t{64} << 20);
inline constexpr rlim_t kReaderCpuSeconds = kRunCpuSeconds - 5;
// Its main thread's stack, the one mapping that grows by itself and that the
// data limit does not count; the decoders' own threads have stacks of their
// own, sized when the process started.
inline constexpr rlim_t kReaderStackBytes = rlim_t{8} << 20;
// Its address space, the wall behind the data limit for every mapping that
// limit does not count (read-only ones, reserved ones, the stack); it holds
// the reader's code, its threads' stacks and the C library's reservations
// for their heaps beside its data.
inline constexpr rlim_t kReaderAddressSpaceBytes = rlim_t{2} << 30;
// Its threads, itself included: the decoders start at most one per
// processor up to four (kMaxDecoderThreads), dav1d as many, the colour
// conversion one more; the rest is headroom, and a hostile reader can take no
// more than this of the machine's process ids (32768 by default).
inline constexpr rlim_t kReaderTasks = 64;

// The reader's whole confinement: the budget above and its system-call
// filter, which allows only what demuxing and decoding already-open
// descriptors need: reading and writing them, memory that the data limit
// counts (private mappings, never executable, shared or growing down; no
// mremap; madvise with the advice the heap gives), threads, time and signals
// to itself. Every other call fails with EPERM, among them every open, exec,
// socket, ptrace, kill of another process and fork (threads are allowed, new
// processes are not). Made at build time (make_syscall_filter.cpp).
confine::ChildLimits ReaderLimits();

// The same with other figures for the data and the processor time (0
// leaves a limit as inherited): for work that is confined as the reader is,
// in tests and measurements.
confine::ChildLimits ReaderLimits(rlim_t data_bytes, rlim_t cpu_seconds);

}  // namespace platform::reader_process
