// What code a file made the reader run could try, to break out of its
// budget: each attack makes its attempt and says how the kernel answered.
// Run inside a confined child, standing in for an exploit.
#pragma once

namespace reader_attacks {

// Each returns 0 when the call went through, else its errno.
int MapSharedMemory();        // 2 GiB MAP_SHARED | MAP_ANONYMOUS, not a data mapping
int MapGrowingDown();         // MAP_GROWSDOWN, a stack no limit but the address space counts
int MapExecutableMemory();    // PROT_EXEC
int MapFileShared(int file);  // MAP_SHARED of a descriptor the reader holds
int RemapToGrow();            // mremap of a private mapping to twice its size
int RemapOntoAnother();       // MREMAP_FIXED over another mapping
int AdviseDontFork();         // madvise advice the reader never gives
int AdviseHardwarePoison();
int AdviseMergeable();
int MapPastTheDataLimit();    // 1.5 GiB private and writable
int ReserveThreeGibibytes();  // 3 GiB private and read-only: the address space

// Threads started, up to `wanted`, before the first refusal; each started
// thread sleeps until the process ends.
int StartThreads(int wanted);  // with pthread_create
int CloneThreads(int wanted);  // with clone(2) directly, as no library would

}  // namespace reader_attacks
