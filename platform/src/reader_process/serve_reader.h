// The reader process's work: everything a hostile file can steer (demuxing,
// probing, decoding, conversion) runs here, in a child the tool starts and
// confines (broker/media_file.h), and only here.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::reader {
class DemuxedFile;
class FileSource;
}  // namespace platform::reader

namespace platform::reader_process {

class ToolLink;

// Reads the file at `file`, a descriptor of `size` bytes the tool opened,
// with an allowed demuxer, and answers over the socket `channel` as
// wire/records.h says: the file's streams, then one frame's bitmap. Returns
// when done or when the tool has gone. First sets what the reader's process
// needs of its own: FFmpeg silent, the heap laid out for pictures, a bound on
// any one allocation.
void ServeReader(int file, std::int64_t size, int channel);

// The reader's first answer, also for readers that stand in for it in
// tests: takes the tool's Open, opens `file` and sends the tool the open's
// status (E_INVALIDARG, without reading the file, when what came is no
// valid Open) and, when it opened, each stream's record, measured as the
// Open asks. True, with the file in *demuxed, when the tool is to ask for a
// picture next; false when the file did not open or the tool has gone.
bool AnswerOpen(ToolLink& tool, reader::FileSource& file,
                std::unique_ptr<reader::DemuxedFile>* demuxed);

}  // namespace platform::reader_process
