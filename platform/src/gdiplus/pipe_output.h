// Writing a finished picture through a FIFO or a pipe, where it cannot be
// put in place whole: the reader takes the bytes as they come.
#pragma once

#include <chrono>
#include <cstddef>

#include "gdiplus/output_target.h"
#include "platform/gdiplus.h"

namespace platform::gdiplus {

// The longest a picture may take to go through a pipe, from its opening to
// its last byte: a reader that takes its bytes more slowly (or stops taking
// them) gets a cut picture rather than holding the run up without end. Some
// seconds suffice for a reader on the same machine even at 8K; a reader at
// the far end of a slow network link may need the rest.
inline constexpr std::chrono::seconds kPipeWriteDeadline{30};

// Opens the FIFO or pipe of a kPipe target for writing, without waiting for
// a reader, and writes all `size` bytes through it in one pass. Opens only
// the FIFO the target found: one that has since taken its name is refused.
// Ok when every byte went through; Win32Error when no reader had it open
// (nothing is written), or when the reader went away or
// kPipeWriteDeadline passed part way (the reader has the start of the
// picture, the rest never follows); AccessDenied when this process may not
// write it. A reader that goes away raises no SIGPIPE in this process.
Status WriteThroughPipe(const OutputTarget& target, const BYTE* data, std::size_t size);

}  // namespace platform::gdiplus
