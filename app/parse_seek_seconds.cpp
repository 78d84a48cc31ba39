#include "app/parse_seek_seconds.h"

#include "platform/crt.h"
#include "platform/text.h"

namespace {

// Room for 19 bytes of text and the terminator: more than any whole number of
// seconds a caller means.
constexpr int kNarrowBufferBytes = 20;

}  // namespace

LONG ParseSeekSeconds(LPCWSTR text) {
  char narrow[kNarrowBufferBytes];
  const int written =
      WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, kNarrowBufferBytes, nullptr, nullptr);
  // A failed conversion leaves no defined text in the buffer; reading it would
  // parse leftovers, so such a token counts as one without digits.
  if (written == 0) {
    return 0;
  }
  return crt::atol(narrow);
}
