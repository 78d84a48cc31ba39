// Conversions between UTF-16 and the narrow code pages.
#pragma once

#include "platform/types.h"

// The system ANSI code page; on this platform it is UTF-8.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Converts wide text to the code page. wideLength -1 converts up to and
// including the terminator. With narrowSize 0 returns the bytes needed;
// otherwise the bytes written, or 0 when they do not fit (nothing is written
// past narrowSize bytes) or the arguments are invalid.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, char* narrow,
                        int narrowSize, const char* defaultChar, BOOL* usedDefaultChar);
