// Starting the confined_work program (confined_work.h) as the tool starts
// its reader.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "confine/confined_child.h"

namespace confined_work {

struct WorkRun {
  std::string work;
  std::string limits;                  // LIMITS on its command line
  std::vector<std::string> arguments;  // the work's own
  int file = -1;                       // handed over as its file, when not negative
  std::chrono::milliseconds lifetime{10000};
};

// The program's path, as built.
std::string ProgramPath();

// ConfinedChild::Start of the program with this work.
HRESULT StartWork(const WorkRun& run, std::unique_ptr<platform::confine::ConfinedChild>* child);

// Starts the work and takes its one answer.
HRESULT RunAndReceive(const WorkRun& run, int* answer);

}  // namespace confined_work
