// A reader program whose work is attacker code, as if a decoder bug had let
// a file run its own code inside the confined reader. The tests put it where
// the tool looks for its reader, beside a copy of the tool; it confines
// itself as the reader does, under the same limits and system-call filter,
// and then runs the behaviour that the file picks by holding kBehaviourMark
// followed by a behaviour's name (a container's comment tag will do); a file
// without the mark is read by the honest reader.
#pragma once

#include <cstdint>

namespace stand_in {

inline constexpr char kBehaviourMark[] = "stillgrab-stand-in=";

// The behaviours, by name.
inline constexpr char kWellBehaved[] = "well-behaved";  // the honest reader
// Closes its socket at once and sleeps for ever.
inline constexpr char kCloseAndSleep[] = "close-and-sleep";
// Answers as the honest reader does, but sends the picture one byte per
// send().
inline constexpr char kTrickle[] = "trickle";
// Ends at once, answering nothing.
inline constexpr char kExitAtOnce[] = "exit-at-once";
// Each breaks the wire once and otherwise answers as the honest reader
// would: its first answer in a later version; a video stream whose picture
// has no size; an answer to the request for the picture that is neither a
// picture, nor none, nor a failure (followed by a picture's bytes).
inline constexpr char kOtherVersion[] = "other-version";
inline constexpr char kSizelessPicture[] = "sizeless-picture";
inline constexpr char kOddAnswer[] = "odd-answer";
// Each tries to take what the budget does not count, uses all it got, and
// then reads as the honest reader does: 2 GiB of shared memory, 2 GiB of
// memory that grows down as a stack does, a thousand threads.
inline constexpr char kMapShared[] = "map-shared";
inline constexpr char kMapGrowingDown[] = "map-growing-down";
inline constexpr char kThousandThreads[] = "thousand-threads";

// Reads the file `file` of `size` bytes and answers the tool on `channel` as
// the behaviour the file names does.
void Serve(int file, std::int64_t size, int channel);

}  // namespace stand_in
