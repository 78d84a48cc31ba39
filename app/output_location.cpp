/*
 * Examines the output path before a capture and names the first obstacle it meets, or kNone. The
 * checks stop at the first hit, so their order decides which problem is reported when several
 * hold: the folder's existence comes first, then what kind of entry is there, then permissions.
 * DescribeOutputProblem turns the result into words.
 */
#include "app/output_location.h"

#include <unistd.h>

#include <filesystem>

#include "platform/file_attributes.h"

namespace fs = std::filesystem;

OutputProblem CheckOutputLocation(const std::string& outputPath, const std::string& videoPath) {
  const fs::path output(outputPath);
  fs::path folder = output.parent_path();
  // A bare name such as "shot.jpg" has an empty parent path, which is_directory would not accept
  // as a folder; it means the current one.
  if (folder.empty()) {
    folder = ".";
  }
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return OutputProblem::kNoSuchFolder;
  }
  // The entry itself, as the writer judges it: a link is not followed.
  const DWORD attributes = GetFileAttributesA(outputPath.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so a flag tested without this guard would appear
  // set for a path where nothing exists yet.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return OutputProblem::kIsAFolder;
  }
  if (exists && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return OutputProblem::kNotAFile;
  }
  // Creating the picture needs write and search permission on the folder;
  // access() also answers for a read-only file system.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return OutputProblem::kNotWritable;
  }
  if (fs::equivalent(output, fs::path(videoPath), error) && !error) {
    return OutputProblem::kIsTheVideo;
  }
  // Comes after the comparison with the video, so a read-only video named as its own output is
  // reported as the video.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return OutputProblem::kReadOnly;
  }
  return OutputProblem::kNone;
}

const char* DescribeOutputProblem(OutputProblem problem) {
  switch (problem) {
    case OutputProblem::kNone:
      return "";
    case OutputProblem::kNoSuchFolder:
      return "cannot write there: no such folder";
    case OutputProblem::kIsAFolder:
      return "cannot write there: it is a folder";
    case OutputProblem::kNotAFile:
      return "cannot write there: not a regular file";
    case OutputProblem::kReadOnly:
      return "cannot write there: the file is read-only";
    case OutputProblem::kNotWritable:
      return "cannot write there: permission denied";
    case OutputProblem::kIsTheVideo:
      return "cannot write there: it is the video itself";
  }
  return "cannot write there";
}
