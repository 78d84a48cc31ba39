/*
 * Turns a WorkRun into the command line confined_work parses, starts it as a confined child, and
 * can take one int back.
 */
#include "start_work.h"

namespace confined_work {

std::string ProgramPath() {
  return CONFINED_WORK_PROGRAM;
}

HRESULT StartWork(const WorkRun& run, std::unique_ptr<platform::confine::ConfinedChild>* child) {
  platform::confine::ChildProgram program{ProgramPath(), {run.work, run.limits}};
  // WORK and LIMITS must stay first: the program reads them from argv[1] and argv[2], and the
  // work's own arguments from argv[3] on.
  program.arguments.insert(program.arguments.end(), run.arguments.begin(), run.arguments.end());
  return platform::confine::ConfinedChild::Start(program, run.file, run.lifetime, child);
}

HRESULT RunAndReceive(const WorkRun& run, int* answer) {
  std::unique_ptr<platform::confine::ConfinedChild> child;
  const HRESULT started = StartWork(run, &child);
  if (FAILED(started)) {
    return started;
  }
  // Work that ends before it answers, as "grow-stack" is expected to, shows up here as a failed
  // result.
  return child->Receive(answer, sizeof *answer);
}

}  // namespace confined_work
