// Bytes as base64 text.
#pragma once

#include <string>
#include <string_view>

// The standard alphabet (A-Z, a-z, 0-9, '+', '/') with '=' padding to a
// multiple of four characters, on one line.
std::string Base64(std::string_view bytes);
