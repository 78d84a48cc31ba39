// Paths from the wide argument vector back to the bytes the file system uses.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

// The path's bytes, exactly as they were given on the command line (bytes
// that are not UTF-8 included). nullopt when the text holds a character that
// cannot come from a command line.
std::optional<std::string> NarrowPath(LPCWSTR path);
