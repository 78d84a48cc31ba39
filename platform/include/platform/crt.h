// The platform's C runtime routines where they differ from this system's C
// library: 32-bit long and 16-bit wide characters.
#pragma once

#include "platform/types.h"

namespace crt {

// Skips blanks and 0x09..0x0D, takes one optional sign and then decimal
// digits; accumulates in 32-bit two's complement, wrapping without an
// overflow test. No digits gives 0.
LONG atol(const char* text);

int wcscmp(const WCHAR* a, const WCHAR* b);
std::size_t wcslen(const WCHAR* text);

}  // namespace crt
