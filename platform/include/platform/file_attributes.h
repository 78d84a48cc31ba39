// What kind of file a path names, in the platform's file attribute bits.
#pragma once

#include "platform/types.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The attributes of the entry at `path` (the file system's bytes) itself: a
// final symbolic link is not followed and has FILE_ATTRIBUTE_REPARSE_POINT
// alone, whatever it points at. A folder has FILE_ATTRIBUTE_DIRECTORY; a
// FIFO, socket or character or block device FILE_ATTRIBUTE_DEVICE; a regular
// file FILE_ATTRIBUTE_READONLY when nobody has write permission on it or
// this process may not write it (root included: the permission bits count),
// and FILE_ATTRIBUTE_NORMAL otherwise. INVALID_FILE_ATTRIBUTES when nothing
// is there or the entry cannot be examined; errno then says why. Opens
// nothing.
DWORD GetFileAttributesA(const char* path);
