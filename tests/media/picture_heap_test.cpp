// The reader's heap: a picture's planes come from the heap and a freed one's
// memory is used again; a block larger than the heap's step is still mapped
// by itself. Observed by picture_heap_child, a program confined as the
// reader is and started as the tool starts its reader.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "confine/confined_child.h"
#include "confine/sanitizers.h"
#include "picture_heap_report.h"

namespace {

using namespace std::chrono_literals;
using platform::confine::ChildProgram;
using platform::confine::ConfinedChild;

TEST(PictureHeap, PicturesComeFromTheHeapAndAreReused) {
  if (platform::confine::kAddressSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator takes no such settings";
  }
  std::unique_ptr<ConfinedChild> child;
  ASSERT_EQ(ConfinedChild::Start(ChildProgram{PICTURE_HEAP_CHILD, {}}, -1, 10s, &child), S_OK);
  picture_heap::HeapReport report{};
  ASSERT_EQ(child->Receive(&report, sizeof report), S_OK);
  EXPECT_TRUE(report.plane_in_heap);
  EXPECT_TRUE(report.plane_reused);
  EXPECT_FALSE(report.huge_plane_in_heap);
  EXPECT_TRUE(report.prepared_twice_still_serves);
}

}  // namespace
