/*
 * Converts between byte strings and UTF-16, keeping bytes that are not valid UTF-8. WidenBytes
 * decodes sequence by sequence and turns each byte it cannot decode into a lone low surrogate.
 * NarrowEach goes the other way and hands bytes to a callback, so that NarrowToBytes can collect
 * them in a string and NarrowInto can fill a fixed buffer by the same rules.
 */
#include "text/utf16.h"

#include "platform/crt.h"

namespace platform {

namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // lone low surrogates U+DC80..U+DCFF carry raw bytes
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes one UTF-8 sequence at bytes[i]; 0 when it is not valid (overlong,
// surrogate, out of range or cut short).
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t* out) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    *out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // The caller keeps i below the size, so this subtraction cannot wrap.
  if (bytes.size() - i < length) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if (!IsContinuation(b)) {
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // minimum is the least value that needs this length: C0 80 decodes to 0, which is below 0x80, so
  // it is refused as overlong.
  if (value < minimum || value > kMaxCodePoint || IsSurrogate(value)) {
    return 0;
  }
  *out = value;
  return length;
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Hands the UTF-8 bytes of c to put, one at a time.
template <class Put>
void EncodeUtf8(char32_t c, Put&& put) {
  if (c < 0x80) {
    put(static_cast<char>(c));
  } else if (c < 0x800) {
    put(static_cast<char>(0xC0 | (c >> 6)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    put(static_cast<char>(0xE0 | (c >> 12)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (c >> 18)));
    put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Hands the bytes for wide text to put, in order; false (some bytes handed
// over already) as NarrowToBytes gives nullopt.
template <class Put>
bool NarrowEach(std::u16string_view wide, Put&& put) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit == u'\0') {
      return false;
    }
    // Pairs must be tried before escapes, because 0xDC80 to 0xDCFF can also be the second half of
    // a pair. Behind a high surrogate such a unit belongs to the character, not to a raw byte.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      EncodeUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (wide[i + 1] - 0xDC00), put);
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      put(static_cast<char>(unit - kEscapeBase));
    } else if (IsSurrogate(unit)) {
      return false;
    } else {
      EncodeUtf8(unit, put);
    }
  }
  return true;
}

}  // namespace

std::u16string WidenBytes(std::string_view bytes) {
  std::u16string wide;
  // UTF-16 never needs more units than UTF-8 needs bytes, so the string does not grow again.
  wide.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t used = DecodeUtf8(bytes, i, &c);
    if (used == 0) {
      // Only one byte is given up and decoding resumes at the next: E2 82 41 becomes 0xDCE2,
      // 0xDC82 and 'A'.
      wide.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      AppendUtf16(c, &wide);
      i += used;
    }
  }
  return wide;
}

std::optional<std::string> NarrowToBytes(std::u16string_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  if (!NarrowEach(wide, [&bytes](char byte) { bytes.push_back(byte); })) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::size_t> NarrowInto(std::u16string_view wide, char* out, std::size_t capacity) {
  std::size_t length = 0;
  const bool valid = NarrowEach(wide, [&](char byte) {
    // Counting goes on past the capacity so that the caller learns the full length. With a
    // capacity of 0, out is never written to and may be null.
    if (length < capacity) {
      out[length] = byte;
    }
    ++length;
  });
  return valid ? std::optional<std::size_t>(length) : std::nullopt;
}

std::optional<std::string> PathFromWide(LPCWSTR path) {
  if (path == nullptr) {
    return std::nullopt;
  }
  return NarrowToBytes(std::u16string_view(path, crt::wcslen(path)));
}

}  // namespace platform
