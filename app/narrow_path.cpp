#include "app/narrow_path.h"

#include "platform/text.h"

std::optional<std::string> NarrowPath(LPCWSTR path) {
  // The system code page round-trips every byte of an argument.
  const int needed = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, bytes.data(), needed, nullptr, nullptr) != needed) {
    return std::nullopt;
  }
  bytes.pop_back();  // the terminator
  return bytes;
}
