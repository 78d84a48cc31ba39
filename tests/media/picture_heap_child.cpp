// The picture heap observed in a program of its own, confined as the reader
// is before it prepares its heap: the settings never reach the test's
// process, and the filter is known to let the preparation through. Sends a
// HeapReport on its channel and ends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "confine/child_descriptors.h"
#include "confine/self_confinement.h"
#include "picture/heap.h"
#include "picture_heap_report.h"
#include "reader_process/reader_budget.h"

namespace {

// The reader's limits, with the data a little below its own.
constexpr rlim_t kDataBytes = rlim_t{960} << 20;
constexpr rlim_t kCpuSeconds = 10;
// Not started as the test starts it, or not confined: nothing observed.
constexpr int kExitUnconfined = 125;

// A 1080p 4:2:0 picture's luma plane, as a decoder's pool asks for it.
constexpr std::size_t kPlaneBytes = std::size_t{1920 + 64} * (1088 + 64);
// An 8K plane at 16 bits: more than the heap grows by at a time.
constexpr std::size_t kHugePlaneBytes = std::size_t{7680} * 4320 * 2;

bool InHeap(const void* block) {
  return block != nullptr && block < ::sbrk(0);
}

picture_heap::HeapReport Observe() {
  platform::picture::PreparePictureHeap();
  picture_heap::HeapReport report{};
  void* plane = std::malloc(kPlaneBytes);
  report.plane_in_heap = InHeap(plane);
  std::free(plane);
  void* again = std::malloc(kPlaneBytes);
  report.plane_reused = again == plane;
  void* huge = std::malloc(kHugePlaneBytes);
  report.huge_plane_in_heap = InHeap(huge);
  std::free(huge);
  std::free(again);
  platform::picture::PreparePictureHeap();
  void* after = std::malloc(kPlaneBytes);
  report.prepared_twice_still_serves = after != nullptr;
  std::free(after);
  return report;
}

}  // namespace

int main() {
  if (!platform::confine::ConfineSelf(
          platform::reader_process::ReaderLimits(kDataBytes, kCpuSeconds))) {
    ::_exit(kExitUnconfined);
  }
  const picture_heap::HeapReport report = Observe();
  ::send(platform::confine::kChildChannelDescriptor, &report, sizeof report, MSG_NOSIGNAL);
  ::_exit(0);
}
