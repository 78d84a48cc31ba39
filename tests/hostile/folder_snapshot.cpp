/*
 * Turns a folder tree into a map of short text descriptions, so that two snapshots can be compared
 * with ==; TakeSnapshot walks the tree and asks DescribeEntry for each entry's text.
 */
#include "folder_snapshot.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace hostile_test {

namespace fs = std::filesystem;

std::string DescribeEntry(const fs::path& entry) {
  std::error_code error;
  // Looks at the link itself, so a dangling link still counts as a link.
  const fs::file_status status = fs::symlink_status(entry, error);
  if (error || !fs::exists(status)) {
    return "nothing";
  }
  if (fs::is_symlink(status)) {
    return "link to " + fs::read_symlink(entry).string();
  }
  if (fs::is_directory(status)) {
    return "folder";
  }
  // Reported unopened, since reading a FIFO without a writer would block.
  if (!fs::is_regular_file(status)) {
    return "special file";
  }
  std::ifstream in(entry, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ostringstream text;
  text << "file of " << bytes.size() << " bytes #" << std::hex << std::hash<std::string>{}(bytes);
  return text.str();
}

FolderSnapshot TakeSnapshot(const fs::path& root) {
  FolderSnapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    snapshot[entry.path().lexically_relative(root).string()] = DescribeEntry(entry.path());
  }
  return snapshot;
}

}  // namespace hostile_test
