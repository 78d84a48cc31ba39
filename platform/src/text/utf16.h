// Lossless conversion between the byte strings of this system (arguments,
// file names) and UTF-16.
//
// Valid UTF-8 becomes the same characters. Each byte that is not part of a
// valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte, and turns
// back into that byte on the way out, so any byte string survives the round
// trip unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

std::u16string WidenBytes(std::string_view bytes);

// The bytes for wide text; nullopt when it holds a surrogate that neither
// pairs up nor stands for a byte, or a null character inside.
std::optional<std::string> NarrowToBytes(std::u16string_view wide);

// The same bytes, written into out as far as its capacity goes, without
// allocating: the full length of the bytes (which may exceed the capacity),
// or nullopt as NarrowToBytes gives it.
std::optional<std::size_t> NarrowInto(std::u16string_view wide, char* out, std::size_t capacity);

// A file-system path from a wide path: nullopt when it cannot name a file.
std::optional<std::string> PathFromWide(LPCWSTR path);

}  // namespace platform
