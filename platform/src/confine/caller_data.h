// A confined child is a fork of the tool without exec: it starts with a copy
// of all the tool's memory, its caller's arguments and environment among it,
// and of whatever copies of them the tool's heap and stack kept. Wiping them
// before the child reads the file leaves code that a file makes it run
// nothing of the caller's to find.
#pragma once

namespace platform::confine {

// Zeroes every copy of the process's argument and environment strings, as
// bytes or as UTF-16, wherever it lies in the process's private writable
// memory (the heap, the stacks, the data of its libraries, freed or not),
// then the strings themselves, and empties the environment. A copy is found
// by a whole aligned word of kShortestWiped bytes inside it: every copy (or
// piece of one) at least 2 * kShortestWiped - 1 bytes long, and every one at
// least kShortestWiped long that begins on a word, as the heap's blocks do. Afterwards the process
// must not use its arguments or environment. Needs /proc, so runs before the system-call filter.
// Returns false when the memory could not be surveyed (then the caller must not go on); the process
// may be partly wiped.
bool WipeCallerData();

// Shorter copies, and shorter pieces of a copy that the heap has partly
// written over, stay.
inline constexpr unsigned kShortestWiped = 8;

}  // namespace platform::confine
