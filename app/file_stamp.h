// Telling whether a run wrote a file, when the file may have existed before.
#pragma once

#include <string>

#include <sys/types.h>

// What identifies one version of a file: a rewrite in place changes its
// modification or change time, a replacement its inode.
struct FileStamp {
  bool regular_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  long long size = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (links followed); a default stamp when there
// is no regular file there.
FileStamp StampFile(const std::string& path);

// Whether a regular file is at the path now that was not there, as it is,
// before.
bool WasWritten(const FileStamp& before, const FileStamp& after);
