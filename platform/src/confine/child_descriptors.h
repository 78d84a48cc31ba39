// Where a confined child finds what its starter hands it: every child
// program is started with these descriptors and no others beyond the
// standard streams, which lead nowhere.
#pragma once

namespace platform::confine {

// The one file the child is given to read (closed when none is given).
inline constexpr int kChildFileDescriptor = 3;
// Its end of the stream socket to its starter.
inline constexpr int kChildChannelDescriptor = 4;

}  // namespace platform::confine
