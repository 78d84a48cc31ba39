// The reader's end of its socket to the tool.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform::reader_process {

// Moves block for as long as the tool takes: the tool, which trusts nothing
// the reader does, watches the time and ends the reader when it is up.
// S_OK, or E_FAIL once the tool has gone.
class ToolLink {
 public:
  explicit ToolLink(int channel) : channel_(channel) {}

  HRESULT Send(const void* data, std::size_t bytes);
  HRESULT Receive(void* data, std::size_t bytes);

 private:
  int channel_;
};

}  // namespace platform::reader_process
