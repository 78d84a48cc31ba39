// The task allocator and automation strings.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com.h"
#include "platform/crt.h"

void* CoTaskMemAlloc(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* block) {
  std::free(block);
}

namespace {

// An automation string is laid out as a 32-bit byte length, the characters,
// and a terminator; the handle points at the first character.
using LengthPrefix = std::uint32_t;

LengthPrefix* PrefixOf(BSTR text) {
  return reinterpret_cast<LengthPrefix*>(text) - 1;
}

}  // namespace

BSTR SysAllocString(LPCWSTR text) {
  if (text == nullptr) {
    return nullptr;
  }
  const std::size_t length = crt::wcslen(text);
  if (length > std::numeric_limits<LengthPrefix>::max() / sizeof(WCHAR)) {
    return nullptr;
  }
  const std::size_t bytes = length * sizeof(WCHAR);
  auto* block =
      static_cast<LengthPrefix*>(std::malloc(sizeof(LengthPrefix) + bytes + sizeof(WCHAR)));
  if (block == nullptr) {
    return nullptr;
  }
  *block = static_cast<LengthPrefix>(bytes);
  auto* characters = reinterpret_cast<WCHAR*>(block + 1);
  std::memcpy(characters, text, bytes);
  characters[length] = u'\0';
  return characters;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) {
    std::free(PrefixOf(text));
  }
}

UINT SysStringLen(BSTR text) {
  return text == nullptr ? 0 : *PrefixOf(text) / sizeof(WCHAR);
}
