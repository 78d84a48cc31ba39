/*
 * Judges whether a picture can go to a path from one examination of the place. The kind of place
 * is first turned into a problem; a place that already exists and has none is then compared with
 * the video, and last tested for being read-only. The first problem found is the one reported, so
 * the order of these steps decides the wording the user gets.
 */
#include "app/output_location.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/output_place.h"

namespace {

using platform::OutputPlaceKind;

OutputProblem FromUnreachable(int error) {
  switch (error) {
    case EACCES:
      return OutputProblem::kNotWritable;
    case ELOOP:
      return OutputProblem::kTooManyLinks;
    default:
      return OutputProblem::kNoSuchFolder;
  }
}

// What keeps the picture from the place, before the video is looked at.
OutputProblem ProblemOfKind(const platform::OutputPlace& place) {
  switch (place.kind) {
    case OutputPlaceKind::kUnreachable:
      return FromUnreachable(place.error);
    case OutputPlaceKind::kFolder:
      return OutputProblem::kIsAFolder;
    case OutputPlaceKind::kOther:
      return OutputProblem::kNotAFile;
    case OutputPlaceKind::kNotFollowed:
      return OutputProblem::kNotFollowed;
    case OutputPlaceKind::kTooManyLinks:
      return OutputProblem::kTooManyLinks;
    case OutputPlaceKind::kNewFile:
    case OutputPlaceKind::kFile:
    case OutputPlaceKind::kReadOnlyFile:
      // The folder decides even when the file exists: a read-only file in an unwritable folder
      // gives kNotWritable, and in a writable one passes here for CheckOutputLocation to report.
      return place.folder_writable ? OutputProblem::kNone : OutputProblem::kNotWritable;
    case OutputPlaceKind::kPipe:
      return OutputProblem::kNone;  // written through; its folder is not touched
  }
  return OutputProblem::kNone;
}

}  // namespace

OutputProblem CheckOutputLocation(const std::string& outputPath, const std::string& videoPath) {
  const platform::OutputPlace place = platform::ExamineOutputPlace(outputPath.c_str());
  const OutputProblem problem = ProblemOfKind(place);
  // A new file has no inode to compare with the video's.
  if (problem != OutputProblem::kNone || place.kind == OutputPlaceKind::kNewFile) {
    return problem;
  }
  // The video under any of its names, or through any link.
  struct stat video {};
  // Inode numbers repeat across file systems, so the device must match too. When stat fails on the
  // video, the comparison is skipped, not reported as an output problem.
  if (stat(videoPath.c_str(), &video) == 0 && video.st_dev == place.device &&
      video.st_ino == place.inode) {
    return OutputProblem::kIsTheVideo;
  }
  // Tested after the video, so a read-only video named as the output is reported as kIsTheVideo.
  if (place.kind == OutputPlaceKind::kReadOnlyFile) {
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
    case OutputProblem::kNotFollowed:
      return "cannot write there: another user's link or FIFO in a shared sticky folder";
    case OutputProblem::kTooManyLinks:
      return "cannot write there: too many levels of symbolic links";
  }
  return "cannot write there";
}
