// What picture_heap_child saw of its heap, sent whole to picture_heap_test.
#pragma once

namespace picture_heap {

struct HeapReport {
  bool plane_in_heap;                // a 1080p plane came from the heap
  bool plane_reused;                 // and its memory served the next one
  bool huge_plane_in_heap;           // an 8K 16-bit plane did too (it must not)
  bool prepared_twice_still_serves;  // preparing again breaks nothing
};

}  // namespace picture_heap
