/*
 * Puts together the limits and the system-call filter that main hands to ConfineSelf before the
 * video is read.
 */
#include "reader_process/reader_budget.h"

#include <iterator>

#include "reader_process/syscall_filter_program.h"

namespace platform::reader_process {

confine::ChildLimits ReaderLimits() {
  return ReaderLimits(kReaderDataBytes, kReaderCpuSeconds);
}

confine::ChildLimits ReaderLimits(rlim_t data_bytes, rlim_t cpu_seconds) {
  confine::ChildLimits limits;
  limits.data_bytes = data_bytes;
  limits.cpu_seconds = cpu_seconds;
  limits.stack_bytes = kReaderStackBytes;
  limits.address_space_bytes = kReaderAddressSpaceBytes;
  limits.tasks = kReaderTasks;
  // The last member tells the loader which instruction's placeholder to replace with the process
  // id.
  limits.filter = {kReaderFilterProgram, std::size(kReaderFilterProgram), kReaderFilterSelfAt};
  return limits;
}

}  // namespace platform::reader_process
