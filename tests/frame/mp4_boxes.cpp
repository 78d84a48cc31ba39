/*
 * Walks the size-prefixed boxes of an in-memory MP4 by byte offset: FindPath narrows a range level
 * by level through FindChild, which scans the list ChildBoxes builds.
 */
#include "mp4_boxes.h"

#include <cstring>

namespace frame_tests {

std::uint32_t ReadBig32(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the bytes
    // already gathered.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void WriteBig(std::vector<char>& bytes, std::size_t at, std::uint64_t value, int width) {
  // Filled from the last byte back: 0x0102 at width 4 becomes 00 00 01 02, and bits beyond the
  // width are dropped.
  for (int i = width - 1; i >= 0; --i) {
    bytes[at + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

std::vector<Box> ChildBoxes(const std::vector<char>& bytes, std::size_t begin, std::size_t end) {
  std::vector<Box> boxes;
  while (begin + kBoxHeaderBytes <= end) {
    const std::size_t size = ReadBig32(bytes, begin);
    // Size 0 would keep the walk in place forever; stopping here keeps the boxes already found.
    if (size < kBoxHeaderBytes || begin + size > end) {
      break;
    }
    boxes.push_back(Box{begin, size});
    begin += size;
  }
  return boxes;
}

bool IsBoxType(const std::vector<char>& bytes, const Box& box, const char* type) {
  return std::memcmp(&bytes[box.offset + 4], type, 4) == 0;
}

std::optional<Box> FindChild(const std::vector<char>& bytes, std::size_t begin, std::size_t end,
                             const char* type) {
  for (const Box& box : ChildBoxes(bytes, begin, end)) {
    if (IsBoxType(bytes, box, type)) {
      return box;
    }
  }
  return std::nullopt;
}

std::optional<Box> FindPath(const std::vector<char>& bytes,
                            std::initializer_list<const char*> path) {
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  std::optional<Box> box;
  for (const char* type : path) {
    // No backtracking: if the first match lacks the next type, later siblings are not tried.
    box = FindChild(bytes, begin, end, type);
    if (!box) {
      return std::nullopt;
    }
    begin = box->offset + kBoxHeaderBytes;
    end = box->offset + box->size;
  }
  return box;
}

}  // namespace frame_tests
