// The reader's heap: a picture's planes come from the heap and a freed one's
// memory is used again; a block larger than the heap's step is still mapped
// by itself. Run in a confined child, as the reader runs, so that the
// settings never reach this test process and the filter is known to let the
// preparation through.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "confine/confined_child.h"
#include "confine/sanitizers.h"
#include "picture/heap.h"
#include "reader/reader_budget.h"

namespace {

using namespace std::chrono_literals;
using platform::confine::ChildLimits;
using platform::confine::ConfinedChild;

const ChildLimits kReaderLike = platform::media::ReaderLimits(std::size_t{960} << 20, 10, 10s);

// A 1080p 4:2:0 picture's luma plane, as a decoder's pool asks for it.
constexpr std::size_t kPlaneBytes = std::size_t{1920 + 64} * (1088 + 64);
// An 8K plane at 16 bits: more than the heap grows by at a time.
constexpr std::size_t kHugePlaneBytes = std::size_t{7680} * 4320 * 2;

struct HeapReport {
  bool plane_in_heap;
  bool plane_reused;
  bool huge_plane_in_heap;
  bool prepared_twice_still_serves;
};

bool InHeap(const void* block) {
  return block != nullptr && block < ::sbrk(0);
}

HeapReport Observe() {
  platform::media::PreparePictureHeap();
  HeapReport report{};
  void* plane = std::malloc(kPlaneBytes);
  report.plane_in_heap = InHeap(plane);
  std::free(plane);
  void* again = std::malloc(kPlaneBytes);
  report.plane_reused = again == plane;
  void* huge = std::malloc(kHugePlaneBytes);
  report.huge_plane_in_heap = InHeap(huge);
  std::free(huge);
  std::free(again);
  platform::media::PreparePictureHeap();
  void* after = std::malloc(kPlaneBytes);
  report.prepared_twice_still_serves = after != nullptr;
  std::free(after);
  return report;
}

TEST(PictureHeap, PicturesComeFromTheHeapAndAreReused) {
  if (platform::confine::kAddressSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator takes no such settings";
  }
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(ConfinedChild::Start(
                kReaderLike, -1,
                [](int channel) {
                  const HeapReport report = Observe();
                  send(channel, &report, sizeof report, MSG_NOSIGNAL);
                },
                &child),
            S_OK);
  HeapReport report{};
  ASSERT_EQ(child->Receive(&report, sizeof report), S_OK);
  EXPECT_TRUE(report.plane_in_heap);
  EXPECT_TRUE(report.plane_reused);
  EXPECT_FALSE(report.huge_plane_in_heap);
  EXPECT_TRUE(report.prepared_twice_still_serves);
}

}  // namespace
