// How the reader process's heap is laid out for pictures.
#pragma once

namespace platform::media {

// Prepares the calling process's heap for a decoder's working set: the heap
// grows in steps of tens of megabytes, the first of which the kernel may back
// with huge pages, and a picture's planes come from it and are reused there;
// beyond a step, blocks of a few megabytes and more are mapped by
// themselves. Only for a process that decodes once and ends (the reader): the heap
// is never given back while it runs. Changes nothing in sanitizer builds,
// whose allocator is their own. Cannot fail; an advice the kernel declines
// leaves the heap as it was.
void PrepareReaderHeap();

}  // namespace platform::media
