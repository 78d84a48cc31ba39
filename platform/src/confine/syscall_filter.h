// The system calls left to a process that reads a hostile file.
#pragma once

namespace platform::confine {

// Installs a filter on the calling process (every thread it makes later
// inherits it) that allows only what demuxing and decoding already-open
// descriptors need: reading and writing them, memory that the data limit
// counts (private mappings, never executable, shared or growing down; no
// mremap; madvise with the advice the heap gives), threads, time and signals
// to itself. Every other call fails with EPERM, among them every open, exec,
// socket, ptrace, kill of another process and fork (threads are allowed, new
// processes are not). Sets no-new-privileges first. Returns 0,
// or -1 when the filter could not be installed (then nothing is confined and
// the caller must not go on).
int InstallReaderSyscallFilter();

}  // namespace platform::confine
