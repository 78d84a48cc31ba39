// The least confined child program, for confine_cost: confines itself as the
// reader does (unless its one argument is "unconfined"), answers its starter
// one byte and ends.
#include <unistd.h>

#include <cstring>

#include "confine/child_descriptors.h"
#include "confine/self_confinement.h"
#include "reader_process/reader_budget.h"

int main(int argc, char** argv) {
  // As the reader's: not confined, it answers nothing.
  constexpr int kExitUnconfined = 125;
  const bool confine = argc < 2 || std::strcmp(argv[1], "unconfined") != 0;
  if (confine && !platform::confine::ConfineSelf(platform::reader_process::ReaderLimits())) {
    ::_exit(kExitUnconfined);
  }
  (void)!::write(platform::confine::kChildChannelDescriptor, "x", 1);
  ::_exit(0);
}
