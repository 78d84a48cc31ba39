// The media policy (platform/src/reader/media.policy) as the tests read it:
// the one list of the demuxers, decoders and parsers the tool lets a file
// reach.
#pragma once

#include <string>
#include <vector>

namespace coverage_tests {

struct PolicyEntry {
  std::string kind;            // "demuxer", "decoder" or "parser"
  std::string configure_name;  // as FFmpeg's configure spells it
  std::string reported_name;   // as the library names it at run time; empty for parsers
};

// Every entry of the file, in its order; empty when it cannot be read.
std::vector<PolicyEntry> ReadMediaPolicy();

// The run-time names of the entries of one kind.
std::vector<std::string> ReportedNames(const std::vector<PolicyEntry>& policy,
                                       const std::string& kind);

}  // namespace coverage_tests
