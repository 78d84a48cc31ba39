/*
 * Finds the rchar counter by reading name and number pairs until it turns up or the input ends.
 */
#include "support/bytes_read.h"

#include <fstream>
#include <string>

namespace test_support {

std::optional<std::int64_t> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace test_support
