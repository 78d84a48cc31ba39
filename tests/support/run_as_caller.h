// Starting the tool the way calling programs do: the program's path is given
// apart from the tokens, and token 0 is whatever the caller puts there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs program with exactly these tokens as its argument vector (tokens[0]
// included) and waits for it.
RunResult RunAsCaller(const std::filesystem::path& program, const std::vector<std::string>& tokens);

// The tool under test, as built next to the tests.
std::filesystem::path StillgrabBinary();

// A fresh, empty folder for one test, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of everything in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
