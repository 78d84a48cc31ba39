// The pieces of work the confined_work program can run, by name: those that
// try the starter and the child's ending (child_works.cpp), and those that
// try the walls from inside (wall_works.cpp).
#pragma once

#include <cstddef>
#include <span>

namespace confined_work {

struct CommandLine {
  std::span<char* const> whole;      // as main got it, the program's name first
  std::span<char* const> arguments;  // what follows WORK and LIMITS
};

struct Work {
  const char* name;
  void (*run)(const CommandLine& command_line);
};

std::span<const Work> ChildWorks();
std::span<const Work> WallWorks();

// Sends the starter one int.
void Answer(int value);

// The argument at `index` as a number; 0 when there is none or it is not a
// number.
std::size_t NumberArgument(const CommandLine& command_line, std::size_t index);

}  // namespace confined_work
