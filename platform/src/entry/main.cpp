// The process entry: hands the byte arguments to wmain as UTF-16 tokens.
#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "picture/heap.h"
#include "platform/entry.h"
#include "text/utf16.h"

int main(int argc, char* argv[]) {
  // A write past the file-size limit or into a closed pipe must come back as
  // a failed call that the program handles, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The program handles a picture or two and ends: its heap is laid out for
  // them before anything is allocated.
  platform::picture::PreparePictureHeap();
  std::vector<std::u16string> tokens;
  std::vector<WCHAR*> wide_argv;
  try {
    tokens.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
      tokens.push_back(platform::WidenBytes(argv[i]));
    }
    wide_argv.reserve(tokens.size() + 1);
  } catch (const std::bad_alloc&) {
    // Without memory for its tokens the program cannot run; it ends as every
    // run ends, with 0 and nothing done.
    return 0;
  }
  for (std::u16string& token : tokens) {
    wide_argv.push_back(token.data());
  }
  wide_argv.push_back(nullptr);
  return wmain(argc, wide_argv.data());
}
