// The stand-in reader's entry: the reader program's own, with the stand-in's
// work in place of the honest reader's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "confine/child_descriptors.h"
#include "confine/self_confinement.h"
#include "reader_process/reader_budget.h"
#include "stand_in/stand_in.h"

int main() {
  struct stat video {};
  if (::fstat(platform::confine::kChildFileDescriptor, &video) != 0 ||
      ::fcntl(platform::confine::kChildChannelDescriptor, F_GETFD) < 0 ||
      !platform::confine::ConfineSelf(platform::reader_process::ReaderLimits())) {
    ::_exit(125);
  }
  stand_in::Serve(platform::confine::kChildFileDescriptor, video.st_size,
                  platform::confine::kChildChannelDescriptor);
  ::_exit(0);
}
