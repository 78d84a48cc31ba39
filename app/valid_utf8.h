// Whether bytes are well-formed UTF-8.
#pragma once

#include <string_view>

// True when every byte belongs to a well-formed UTF-8 sequence: no
// overlong form, no surrogate, nothing beyond U+10FFFF, no sequence cut
// short.
bool IsValidUtf8(std::string_view bytes);
