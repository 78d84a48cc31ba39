// Removing a named temporary file when a signal ends the process before the
// file is complete. Where the folder allows it, a picture is written as an
// unnamed file and needs none of this; see replacing_file.h.
#pragma once

#include <signal.h>

#include <string>

namespace platform::gdiplus {

// The termination signals are those whose default action ends the process
// and which a user, a supervisor or a resource limit sends while a save is
// under way: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU and SIGXFSZ. SIGKILL
// cannot be caught.

// Holds the termination signals back for its lifetime, so that a step that
// must not be cut in two (creating a file and noting its name; renaming it
// into place) completes first; a signal that came meanwhile is delivered when
// it ends.
class TerminationDeferred {
 public:
  TerminationDeferred();
  ~TerminationDeferred();
  TerminationDeferred(const TerminationDeferred&) = delete;
  TerminationDeferred& operator=(const TerminationDeferred&) = delete;

 private:
  sigset_t previous_;
};

// While armed, a termination signal whose action is the default removes the
// file, then ends the process by that signal as it would have ended anyway.
// A signal the process ignores or handles itself is left as it is (a caller
// started under nohup keeps running). One file at a time in the process;
// call with the termination signals deferred.
class TerminationCleanup {
 public:
  TerminationCleanup() = default;
  ~TerminationCleanup() { Disarm(); }
  TerminationCleanup(const TerminationCleanup&) = delete;
  TerminationCleanup& operator=(const TerminationCleanup&) = delete;

  // Arms the removal of the entry `name` in `folder`, which must stay open
  // while armed. False, arming nothing, when another file is armed already
  // or the name is longer than a file name can be: that file is then only
  // removed as any failed save removes it.
  bool Arm(int folder, const std::string& name);
  // Puts back the actions Arm replaced. Safe to call when not armed.
  void Disarm();

 private:
  bool armed_ = false;
};

}  // namespace platform::gdiplus
