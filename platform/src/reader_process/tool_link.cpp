/*
 * Moves whole blocks over the channel and folds every ending other than kDone into E_FAIL, which
 * wire::Send and wire::Receive pass on.
 */
#include "reader_process/tool_link.h"

#include "confine/socket_loop.h"

namespace platform::reader_process {

HRESULT ToolLink::Send(const void* data, std::size_t bytes) {
  return confine::SendAll(channel_, data, bytes, {}) == confine::MoveEnd::kDone ? S_OK : E_FAIL;
}

HRESULT ToolLink::Receive(void* data, std::size_t bytes) {
  return confine::ReceiveAll(channel_, data, bytes, {}) == confine::MoveEnd::kDone ? S_OK : E_FAIL;
}

}  // namespace platform::reader_process
