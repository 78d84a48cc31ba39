// How a process's heap is laid out for pictures.
#pragma once

namespace platform::picture {

// Prepares the calling process's heap for pictures: the heap grows in steps
// of tens of megabytes, the one this call makes advised for huge pages, and a
// picture's planes come from it and are reused there; past a step, blocks of
// a few megabytes and more are mapped by themselves. Only for a process that
// handles a picture or two and ends (the tool's, and its reader): the heap is
// given back only where GiveBackFreedHeap is called. Changes nothing in
// sanitizer builds, whose allocator is their own. Cannot fail; an advice the
// kernel declines leaves the heap as it was.
void PreparePictureHeap();

// Gives the pages of every freed block back to the system, in the heap and
// in the threads' arenas; blocks in use stay where they are. For the moment
// a decoder's pictures are gone and what they took will not be asked for
// again in their shapes. Not before a decoder starts: the pages it would
// reuse are then faulted in again, in small pages where a huge one was
// split. Changes nothing in sanitizer builds. Cannot fail.
void GiveBackFreedHeap();

}  // namespace platform::picture
