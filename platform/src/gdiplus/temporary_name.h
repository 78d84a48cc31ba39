// The hidden names a picture has while it is put in place.
#pragma once

#include <string>

namespace platform::gdiplus {

// A fresh name ".imaging-<16 hex digits>.tmp" that nobody can guess ahead of
// the save. Fails only when the system has no random bytes to give; errno
// then says why.
bool RandomTemporaryName(std::string* name);

// Whether `name` has exactly the form RandomTemporaryName gives.
bool IsTemporaryName(const char* name);

}  // namespace platform::gdiplus
