// The reader program: started by the tool for one piece of work, with the
// video's descriptor and its socket to the tool under fixed numbers
// (confine/child_descriptors.h), an empty environment and nothing on its
// command line. It confines itself before it reads a byte of the video.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "confine/child_descriptors.h"
#include "confine/self_confinement.h"
#include "reader_process/reader_budget.h"
#include "reader_process/serve_reader.h"

namespace {

// The exit status of a reader that was not started as the tool starts it, or
// that could not confine itself: it has read nothing.
constexpr int kExitUnconfined = 125;

}  // namespace

int main() {
  struct stat video {};
  // Whatever the descriptor is, its size is taken before confinement, when
  // fstat is still the reader's own to call.
  if (::fstat(platform::confine::kChildFileDescriptor, &video) != 0 || !S_ISREG(video.st_mode) ||
      ::fcntl(platform::confine::kChildChannelDescriptor, F_GETFD) < 0 ||
      !platform::confine::ConfineSelf(platform::reader_process::ReaderLimits())) {
    ::_exit(kExitUnconfined);
  }
  platform::reader_process::ServeReader(platform::confine::kChildFileDescriptor, video.st_size,
                                        platform::confine::kChildChannelDescriptor);
  // No exit handlers: nothing of the reader's is worth running on the way out.
  ::_exit(0);
}
