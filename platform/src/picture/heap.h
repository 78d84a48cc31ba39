// How a process's heap is laid out for pictures.
#pragma once

namespace platform::media {

// Prepares the calling process's heap for pictures: the heap grows in steps
// of tens of megabytes, the one this call makes advised for huge pages, and a
// picture's planes come from it and are reused there; past a step, blocks of
// a few megabytes and more are mapped by themselves. Only for a process that
// handles a picture or two and ends (the tool's, and its reader): the heap is
// never given back while it runs. Changes nothing in sanitizer builds, whose
// allocator is their own. Cannot fail; an advice the kernel declines leaves
// the heap as it was.
void PreparePictureHeap();

}  // namespace platform::media
