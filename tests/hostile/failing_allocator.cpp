/*
 * Puts thin wrappers over glibc's allocator in place of the C heap and operator new and delete, so
 * that one chosen allocation can be refused. A request for memory first passes MayAllocate, which
 * numbers it and decides, and then Track, which adds the block to the live byte total; Release
 * takes a block off that total and frees it. A round is Arm, the code under test, Disarm, then the
 * queries: the recorded stack and thread are plain variables, not meant to be read while
 * allocations may still fail. Under AddressSanitizer only inert stubs are built.
 */
#include "failing_allocator.h"

#if defined(__SANITIZE_ADDRESS__)

namespace failing_allocator {

bool Available() {
  return false;
}
void Arm(std::uint64_t) {}
void Disarm() {}
std::uint64_t Count() {
  return 0;
}
bool Failed() {
  return false;
}
bool FailedWithin(const char*) {
  return false;
}
bool FailedOnAnotherThread() {
  return false;
}
std::int64_t LiveBytes() {
  return 0;
}

}  // namespace failing_allocator

#else

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

// glibc's own allocator, under the names it exports for replacements like this.
extern "C" {
// The wrappers call these names because calling malloc or free from inside them would come back to
// the replacements and recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace failing_allocator {

namespace {

// Set last by Arm and cleared first by Disarm, so a thread that sees it true also sees the number
// to fail for that round.
std::atomic<bool> armed{false};
std::atomic<std::uint64_t> counted{0};
// Zero matches no allocation, because numbering starts at 1.
std::atomic<std::uint64_t> failing{0};
std::atomic<bool> failed{false};
// Kept up to date whether armed or not, so a block allocated before Arm and freed after it still
// balances.
std::atomic<std::int64_t> live{0};

// The call stack of the allocation that failed; written once per Arm, by the
// thread whose allocation failed, and read after Disarm.
constexpr int kMaxStackFrames = 64;
void* failed_stack[kMaxStackFrames];
int failed_stack_frames = 0;
pthread_t arming_thread{};
bool failed_on_another_thread = false;

// The first stack walk loads the unwinder, which allocates: done at start-up,
// not in the middle of an allocation or a measurement.
const bool kUnwinderLoaded = backtrace(failed_stack, 1) >= 0;

// Counts one allocation; false when it is the one to fail.
bool MayAllocate() {
  if (!armed.load(std::memory_order_acquire)) {
    return true;
  }
  // fetch_add gives each thread its own number, so exactly one allocation can match. After Arm(3),
  // the third call gets 2 + 1 = 3 and fails, while the fourth gets 4 and succeeds.
  const std::uint64_t number = counted.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (number == failing.load(std::memory_order_acquire)) {
    // Walking the stack allocates nothing once the unwinder is loaded (see
    // kUnwinderLoaded).
    failed_stack_frames = backtrace(failed_stack, kMaxStackFrames);
    failed_on_another_thread = pthread_equal(pthread_self(), arming_thread) == 0;
    // Stored after the stack and the thread flag: whoever reads true here with acquire order also
    // sees those two complete.
    failed.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

// Adds the usable size, not the requested one, because free is told no size and Untrack must be
// able to subtract the same figure. Null passes through uncounted.
void* Track(void* block) {
  if (block != nullptr) {
    live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
  return block;
}

void Untrack(void* block) {
  if (block != nullptr) {
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
}

void* Allocate(std::size_t size) {
  return MayAllocate() ? Track(__libc_malloc(size)) : nullptr;
}

void* AllocateAligned(std::size_t alignment, std::size_t size) {
  return MayAllocate() ? Track(__libc_memalign(alignment, size)) : nullptr;
}

void Release(void* block) {
  // Must come before the free, since the block's size can't be read afterwards.
  Untrack(block);
  __libc_free(block);
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero would
// pass that test, so it is excluded first.
bool IsValidAlignment(std::size_t alignment) {
  return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

bool Available() {
  return true;
}

void Arm(std::uint64_t fail_at) {
  failed_stack_frames = 0;
  arming_thread = pthread_self();
  failed_on_another_thread = false;
  counted.store(0, std::memory_order_release);
  failed.store(false, std::memory_order_release);
  failing.store(fail_at, std::memory_order_release);
  armed.store(true, std::memory_order_release);
}

// Leaves the count, the failure flag and the stack in place for the queries; the next Arm clears
// them.
void Disarm() {
  armed.store(false, std::memory_order_release);
  failing.store(0, std::memory_order_release);
}

std::uint64_t Count() {
  return counted.load(std::memory_order_acquire);
}

bool Failed() {
  return failed.load(std::memory_order_acquire);
}

// Looks up each recorded return address with dladdr and compares the whole symbol name, so a C++
// function matches only by its mangled name. Callers beyond the recorded frames are not found.
bool FailedWithin(const char* function) {
  if (!Failed()) {
    return false;
  }
  for (int i = 0; i < failed_stack_frames; ++i) {
    Dl_info info{};
    if (dladdr(failed_stack[i], &info) != 0 && info.dli_sname != nullptr &&
        std::strcmp(info.dli_sname, function) == 0) {
      return true;
    }
  }
  return false;
}

bool FailedOnAnotherThread() {
  return Failed() && failed_on_another_thread;
}

std::int64_t LiveBytes() {
  return live.load(std::memory_order_acquire);
}

}  // namespace failing_allocator

using failing_allocator::Allocate;
using failing_allocator::AllocateAligned;
using failing_allocator::IsValidAlignment;
using failing_allocator::MayAllocate;
using failing_allocator::Release;
using failing_allocator::Track;
using failing_allocator::Untrack;

extern "C" {

void* malloc(std::size_t size) {
  return Allocate(size);
}

void* calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // An impossible request is turned down before MayAllocate, so it uses up no allocation number.
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return MayAllocate() ? Track(__libc_calloc(count, size)) : nullptr;
}

void* realloc(void* block, std::size_t size) {
  if (block == nullptr) {
    return Allocate(size);
  }
  // Resizing to zero only frees, so it is neither counted nor made to fail.
  if (size == 0) {
    Release(block);
    return nullptr;
  }
  if (!MayAllocate()) {
    return nullptr;  // the block stays as it was, as after a real failure
  }
  // Read beforehand because the old block may be gone after the call. Growing from 24 to 104
  // usable bytes subtracts 24 and adds 104; if the call fails, the block survives and the total
  // stays unchanged.
  const std::size_t old_size = malloc_usable_size(block);
  void* moved = __libc_realloc(block, size);
  if (moved != nullptr) {
    failing_allocator::live.fetch_sub(static_cast<std::int64_t>(old_size),
                                      std::memory_order_relaxed);
    Track(moved);
  }
  return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  // Counting and tracking happen in realloc, so doing either here would count the request twice.
  return realloc(block, bytes);
}

void free(void* block) {
  Release(block);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  // Being a power of two is not enough: with 8-byte pointers an alignment of 4 is refused. Errors
  // are returned, and *block is written only on success.
  if (!IsValidAlignment(alignment) || alignment % sizeof(void*) != 0) {
    return EINVAL;
  }
  void* allocated = AllocateAligned(alignment, size);
  if (allocated == nullptr) {
    return ENOMEM;
  }
  *block = allocated;
  return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (!IsValidAlignment(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return AllocateAligned(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return AllocateAligned(alignment, size);
}

void* valloc(std::size_t size) {
  return MayAllocate() ? Track(__libc_valloc(size)) : nullptr;
}

void* pvalloc(std::size_t size) {
  return MayAllocate() ? Track(__libc_pvalloc(size)) : nullptr;
}

}  // extern "C"

// operator new and delete in every form, on the heap above.

namespace {

// A zero size becomes 1 because operator new must return a non-null pointer. The usual C++
// runtimes take the exception's own storage from malloc, so a throw can add to the count.
void* NewOrThrow(std::size_t size) {
  void* block = Allocate(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* NewAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return NewOrThrow(size);
}
void* operator new[](std::size_t size) {
  return NewOrThrow(size);
}
// The nothrow forms hand the null back to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return NewAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return NewAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

// Every form of delete can share Release: glibc frees aligned and ordinary blocks alike, null is
// skipped, and the size arguments aren't needed because the heap knows its block sizes.
void operator delete(void* block) noexcept {
  Release(block);
}
void operator delete[](void* block) noexcept {
  Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  Release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}

#endif
