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
  // Straight into the caller's buffer: a conversion needs no memory of its
  // own, so it cannot fail for want of it.
  const std::optional<std::size_t> bytes = platform::NarrowInto(
      std::u16string_view(wide, length), narrow, static_cast<std::size_t>(narrowSize));
  if (!bytes) {
    return 0;
  }
  const std::size_t needed = *bytes + (with_terminator ? 1 : 0);
  if (needed > static_cast<std::size_t>(INT32_MAX)) {
    return 0;
  }
  if (narrowSize == 0) {
    return static_cast<int>(needed);
  }
  if (needed > static_cast<std::size_t>(narrowSize)) {
    return 0;
  }
  if (with_terminator) {
    narrow[*bytes] = '\0';
  }
  return static_cast<int>(needed);
}
