// Where the tool finds its reader program, and how long a reader may take.
#pragma once

#include <chrono>
#include <string>

#include "platform/types.h"

namespace platform::broker {

// The reader program's file name.
inline constexpr char kReaderProgramName[] = "stillgrab-reader";

// A reader that neither answers nor uses its processor time (a deadlock
// among a decoder's threads) is stopped after this long.
inline constexpr std::chrono::seconds kReaderLifetime{90};

// The reader program of this program: the one beside it (a build tree), or
// else the one where the installed tree keeps it (libexec/stillgrab/, as seen
// from the installed bin/). This program's own place comes from the kernel,
// never from its tokens, PATH or the environment: /proc/self/exe where /proc
// is mounted, else the name it was started under (the auxiliary vector's
// AT_EXECFN) with its links resolved. Found once per process. S_OK with
// the absolute path in *path; E_FAIL when none is there (or this program's
// own place cannot be told); E_OUTOFMEMORY.
HRESULT FindReaderProgram(std::string* path);

}  // namespace platform::broker
