// What the tools read, as the kernel counts it, for the tests that hold a
// run to the bytes it needs.
#pragma once

#include <cstdint>
#include <optional>

namespace test_support {

// Bytes this process and the children it has waited for have read (rchar
// in /proc/self/io): the kernel adds a child's count to its parent's when
// the parent reaps it, and each tool reaps its readers before it exits.
// nullopt where the kernel keeps no count.
std::optional<std::int64_t> BytesReadSoFar();

}  // namespace test_support
