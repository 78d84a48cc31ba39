// Finding and rewriting the boxes of an MP4 file held in memory, for the
// patches the frame tests make to files ffmpeg wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace frame_tests {

inline constexpr std::size_t kBoxHeaderBytes = 8;
inline constexpr std::size_t kFullBoxHeaderBytes = 12;  // with version and flags

// A box's place in the file: its first byte (the size field) and its size,
// header included.
struct Box {
  std::size_t offset = 0;
  std::size_t size = 0;
};

std::uint32_t ReadBig32(const std::vector<char>& bytes, std::size_t at);
void WriteBig(std::vector<char>& bytes, std::size_t at, std::uint64_t value, int width);

// The boxes directly inside [begin, end), in order; as far as their sizes
// hold together.
std::vector<Box> ChildBoxes(const std::vector<char>& bytes, std::size_t begin, std::size_t end);

// Whether the box is of `type`.
bool IsBoxType(const std::vector<char>& bytes, const Box& box, const char* type);

// The first box of `type` directly inside [begin, end).
std::optional<Box> FindChild(const std::vector<char>& bytes, std::size_t begin, std::size_t end,
                             const char* type);

// The box at the end of a path of first boxes from the top level.
std::optional<Box> FindPath(const std::vector<char>& bytes,
                            std::initializer_list<const char*> path);

}  // namespace frame_tests
