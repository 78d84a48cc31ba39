// Whether a picture could be written where stillgrab-shot is asked to put
// it, checked before the capture runs: the capture itself does not say why a
// picture was not written.
#pragma once

#include <string>

enum class OutputProblem {
  kNone,
  kNoSuchFolder,  // the folder does not exist, or a part of its path is not a folder
  kIsAFolder,     // the output path names a folder
  kNotAFile,      // a socket or device is there: never written, never replaced
  kReadOnly,      // a read-only file is there, or one this user may not write
  kNotWritable,   // no permission to create files in the folder, or a read-only file system
  kIsTheVideo,    // the output path names the video itself
  kNotFollowed,   // another user's link or FIFO in a sticky folder anyone may write
  kTooManyLinks,  // links that lead on for longer than the kernel follows them
};

// Checks the output path against the file system and the video path (both as
// the file system's bytes), by the rule the picture's writer applies
// (platform/output_place.h): a symbolic link is followed to what it points
// at, and that is judged; a FIFO or pipe, which takes the picture, is no
// problem. Does not create, change or open anything.
OutputProblem CheckOutputLocation(const std::string& outputPath, const std::string& videoPath);

// The words for a problem, without line end, each starting "cannot write there".
const char* DescribeOutputProblem(OutputProblem problem);
