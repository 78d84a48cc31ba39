// Whether a picture could be written where stillgrab-shot is asked to put
// it, checked before the capture runs: the capture itself does not say why a
// picture was not written.
#pragma once

#include <string>

enum class OutputProblem {
  kNone,
  kNoSuchFolder,  // the folder does not exist, or a part of its path is not a folder
  kIsAFolder,     // the output path names a folder
  kNotAFile,      // a FIFO, socket or device is there: never written, never replaced
  kReadOnly,      // a read-only file is there, or one this user may not write
  kNotWritable,   // no permission to create files in the folder, or a read-only file system
  kIsTheVideo,    // the output path names the video itself
};

// Checks the output path against the file system and the video path (both as
// the file system's bytes), by the rule the picture's writer applies: a
// symbolic link at the output path is replaced itself, whatever it points
// at, so it is no problem. Does not create, change or open anything.
OutputProblem CheckOutputLocation(const std::string& outputPath, const std::string& videoPath);

// The words for a problem, without line end, each starting "cannot write there".
const char* DescribeOutputProblem(OutputProblem problem);
