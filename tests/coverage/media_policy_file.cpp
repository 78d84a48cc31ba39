/*
 * Parses the policy text, one entry a line with fields split by white space and comments from '#'
 * on dropped, then picks run-time names out by kind.
 */
#include "media_policy_file.h"

#include <fstream>
#include <sstream>

namespace coverage_tests {

std::vector<PolicyEntry> ReadMediaPolicy() {
  std::ifstream in(STILLGRAB_MEDIA_POLICY_FILE);
  std::vector<PolicyEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    PolicyEntry entry;
    // Blank lines and lines with one field are skipped; a missing third field leaves reported_name
    // empty.
    if (fields >> entry.kind >> entry.configure_name) {
      fields >> entry.reported_name;
      entries.push_back(entry);
    }
  }
  return entries;
}

std::vector<std::string> ReportedNames(const std::vector<PolicyEntry>& policy,
                                       const std::string& kind) {
  std::vector<std::string> names;
  for (const PolicyEntry& entry : policy) {
    if (entry.kind == kind) {
      names.push_back(entry.reported_name);
    }
  }
  return names;
}

}  // namespace coverage_tests
