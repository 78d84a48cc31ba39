// The stand-in tool's entry: the tool's own entry, and then, when the caller
// asks, a report of the processor time the tool spent itself.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "stand_in/stand_in.h"

// platform/src/entry/main.cpp's main, built into this program under this name.
int RunStillgrab(int argc, char* argv[]);

int main(int argc, char* argv[]) {
  const int status = RunStillgrab(argc, argv);
  if (const char* report = std::getenv(stand_in::kUsageFileVariable)) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (std::FILE* out = std::fopen(report, "w")) {
      std::fprintf(
          out, "%lld %lld\n",
          static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
          static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec);
      std::fclose(out);
    }
  }
  return status;
}
