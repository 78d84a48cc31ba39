/*
 * Narrows the demuxer to one stream for the object's lifetime.
 */
#include "reader/search/stream_focus.h"

namespace platform::reader {

StreamFocus::StreamFocus(AVFormatContext& file, int stream_index) : file_(file) {
  // Reserving first means a failed allocation throws before any discard setting has changed.
  previous_.reserve(file.nb_streams);
  for (unsigned i = 0; i < file.nb_streams; ++i) {
    previous_.push_back(file.streams[i]->discard);
    file.streams[i]->discard =
        static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

StreamFocus::~StreamFocus() {
  // Streams added since construction have no saved setting and are left alone.
  for (unsigned i = 0; i < file_.nb_streams && i < previous_.size(); ++i) {
    file_.streams[i]->discard = previous_[i];
  }
}

}  // namespace platform::reader
