// An allocator that fails on demand, for the whole test executable: the C
// heap (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign,
// valloc) and every form of operator new are replaced, so that FFmpeg's,
// libjpeg's and the standard library's allocations fail as the program's
// own do. It also counts the bytes held, to find what a failure leaks.
//
// Replacing the heap cannot coexist with AddressSanitizer, which replaces it
// itself: in such a build nothing is replaced and Available() is false.
#pragma once

#include <cstdint>

namespace failing_allocator {

// Whether the heap is replaced in this build.
bool Available();

// Starts counting allocations from zero and makes allocation number
// `fail_at` (1 for the next one) fail; 0 fails none. Only that one fails:
// later allocations succeed again.
void Arm(std::uint64_t fail_at);

// Stops failing and counting.
void Disarm();

// Allocations counted since Arm, the failed one included.
std::uint64_t Count();

// Whether the allocation to fail has come (and failed) since Arm.
bool Failed();

// Whether the allocation that failed was made, directly or not, within a
// call of the shared library's exported function of this name (the call
// stack is recorded when it fails). False when none failed.
bool FailedWithin(const char* function);

// Whether the allocation that failed was made on a thread other than the one
// that called Arm: one of a library's own worker threads.
bool FailedOnAnotherThread();

// Bytes currently allocated through the replaced heap, as the heap sizes
// its blocks; the difference between two readings is what was allocated
// and not freed in between.
std::int64_t LiveBytes();

}  // namespace failing_allocator
