#include "app/output_location.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

OutputProblem CheckOutputLocation(const std::string& outputPath, const std::string& videoPath) {
  const fs::path output(outputPath);
  fs::path folder = output.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return OutputProblem::kNoSuchFolder;
  }
  if (fs::is_directory(output, error)) {
    return OutputProblem::kIsAFolder;
  }
  // Creating the picture needs write and search permission on the folder;
  // access() also answers for a read-only file system.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return OutputProblem::kNotWritable;
  }
  if (fs::equivalent(output, fs::path(videoPath), error) && !error) {
    return OutputProblem::kIsTheVideo;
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
    case OutputProblem::kNotWritable:
      return "cannot write there: permission denied";
    case OutputProblem::kIsTheVideo:
      return "cannot write there: it is the video itself";
  }
  return "cannot write there";
}
