#include "picture/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "confine/sanitizers.h"

namespace platform::picture {

namespace {

// How far the heap grows at a time. A decoder's pictures are a few megabytes
// each (a 1080p 4:2:0 picture is 3 MiB) and are made, freed and made again
// throughout a search: within the step they come from the heap and a freed
// one's memory is used again, instead of being unmapped and faulted in
// afresh. The whole step counts against the reader's data limit but only
// touched pages are resident; a 1080p search works within it.
constexpr int kHeapStepBytes = 64 << 20;

// Once the step is used up, a block this large is mapped by itself, and
// given back when freed, instead of growing the heap by another step.
constexpr int kLargestHeapBlockBytes = 4 << 20;

// The kernel backs an advised range with huge pages only in whole, aligned
// pages of this size.
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// More than the heap's top holds on a fresh process: asking for it makes the
// heap grow by a whole step now, where one advice can cover it.
constexpr std::size_t kGrowthProbeBytes = std::size_t{1} << 20;

}  // namespace

void PreparePictureHeap() {
  if constexpr (confine::kAddressSanitized) {
    return;
  }
  // A fresh page is the costliest thing a short run does: on virtual
  // machines whose page tables the host shadows it costs 10 to 15
  // microseconds, against about 1 for a page within an advised huge page.
  // The settings fix glibc's mapping threshold, which it would otherwise
  // raise as large blocks are freed, and keep the heap whole instead of
  // trimming it.
  ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlockBytes);
  ::mallopt(M_TOP_PAD, kHeapStepBytes);
  void* const heap_end = ::sbrk(0);
  if (heap_end == reinterpret_cast<void*>(-1)) {
    return;
  }
  const auto before = reinterpret_cast<std::uintptr_t>(heap_end);
  // Volatile, or the compiler may drop an allocation nothing reads.
  void* volatile probe = std::malloc(kGrowthProbeBytes);
  std::free(probe);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t first = (before + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (after <= first) {
    return;
  }
  ::madvise(reinterpret_cast<void*>(first), after - first, MADV_HUGEPAGE);
}

void GiveBackFreedHeap() {
  if constexpr (confine::kAddressSanitized) {
    return;
  }
  // Freed memory stays resident and counts in the peak until it is used
  // again; a decoder's freed blocks are reused only by blocks of their own
  // sizes, which a later decoder or the bitmap does not ask for.
  ::malloc_trim(0);
}

}  // namespace platform::picture
