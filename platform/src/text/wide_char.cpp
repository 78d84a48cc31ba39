#include <cstring>

#include "platform/crt.h"
#include "platform/text.h"
#include "text/utf16.h"

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, char* narrow,
                        int narrowSize, const char* defaultChar, BOOL* usedDefaultChar) {
  // Both code pages are UTF-8 here, and UTF-8 has no default character.
  if ((codePage != CP_ACP && codePage != CP_UTF8) || flags != 0 || wide == nullptr ||
      wideLength == 0 || wideLength < -1 || narrowSize < 0 ||
      (narrow == nullptr && narrowSize != 0) || defaultChar != nullptr ||
      usedDefaultChar != nullptr) {
    return 0;
  }
  const bool with_terminator = wideLength == -1;
  const std::size_t length =
      with_terminator ? crt::wcslen(wide) : static_cast<std::size_t>(wideLength);
  std::optional<std::string> bytes = platform::NarrowToBytes(std::u16string_view(wide, length));
  if (!bytes) {
    return 0;
  }
  if (with_terminator) {
    bytes->push_back('\0');
  }
  if (bytes->size() > static_cast<std::size_t>(INT32_MAX)) {
    return 0;
  }
  const int needed = static_cast<int>(bytes->size());
  if (narrowSize == 0) {
    return needed;
  }
  if (needed > narrowSize) {
    return 0;
  }
  std::memcpy(narrow, bytes->data(), bytes->size());
  return needed;
}
