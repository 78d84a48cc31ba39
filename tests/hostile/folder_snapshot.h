// What a folder tree holds, to show that a run changed nothing in it but
// what it was allowed to.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace hostile_test {

// Every entry under the root, by its path relative to the root: a file by
// its size and a digest of its bytes, a folder as such, a symbolic link by
// where it points (never followed).
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot TakeSnapshot(const std::filesystem::path& root);

// What an entry is, in the terms of a snapshot; "nothing" when it does not exist.
std::string DescribeEntry(const std::filesystem::path& entry);

}  // namespace hostile_test
