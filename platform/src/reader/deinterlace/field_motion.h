// Telling, from a decoded frame's own lines, whether its two fields were
// taken at different moments.
#pragma once

#include "reader/av_handles.h"

namespace platform::reader {

// Whether a stream's field order says its frames are coded as two fields.
bool IsFieldOrderInterlaced(AVFieldOrder order);

// Whether the frame was coded as two fields: its own interlaced flag, or
// the stream's field order where the frame carries none. Progressive
// segmented frames (PsF) say so too: this alone does not mean the fields
// differ.
bool IsFieldCoded(const AVFrame& frame, AVFieldOrder stream_order);

// Whether the top field is the first in time: the frame's flag where the
// frame is flagged interlaced, otherwise the stream's field order, and top
// first where neither says.
bool IsTopFieldFirst(const AVFrame& frame, AVFieldOrder stream_order);

// Whether the fields show different moments. The luma is judged in blocks
// of kFieldBlockSize square, on every other column: a block is combed when its lines zigzag from
// one field to the other (max(0, (p[y]-p[y-1])·(p[y]-p[y+1])) summed) far
// more than from line to line within one field (the same two lines apart),
// which never holds where both fields show one moment, except on detail as
// fine as the line pitch itself. The fields differ when at least
// 1/kCombedBlockShare of the blocks, and kMinCombedBlocks, are combed. False
// for a frame whose luma is not an 8- to 16-bit plane (no such frame is
// deinterlaced) or that has too few lines to judge.
bool FieldsDiffer(const AVFrame& frame);

inline constexpr int kFieldBlockSize = 16;
inline constexpr int kCombedBlockShare = 500;
inline constexpr int kMinCombedBlocks = 2;

}  // namespace platform::reader
