// Reading only one stream of a file for a while.
#pragma once

#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::reader {

// Tells the demuxer to drop every stream but one, so that it hands over (and,
// where the format allows, reads) only that stream's packets; puts every
// stream's previous setting back when it goes. The file must outlive it.
class StreamFocus {
 public:
  // Throws std::bad_alloc.
  StreamFocus(AVFormatContext& file, int stream_index);
  ~StreamFocus();
  StreamFocus(const StreamFocus&) = delete;
  StreamFocus& operator=(const StreamFocus&) = delete;

 private:
  AVFormatContext& file_;
  std::vector<AVDiscard> previous_;
};

}  // namespace platform::reader
