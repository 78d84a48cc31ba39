// H.264 streams that begin on an intra picture that is not an IDR picture,
// with no recovery point message: open-GOP from their first frame, as some
// encoders and stream cutters leave them and x264 never does. Made by
// rewriting the header of the first IDR picture's slices into that of an
// ordinary picture of the same frame number and order count, in place: the
// slice data (CABAC, which starts at a byte boundary) is kept as it is.
// Each returns false when the stream is not of the shape it rewrites (Main
// or Baseline profile, progressive, CABAC, one slice group, I slices), or
// when the rewritten slice would not keep its size in bytes.
#pragma once

#include <vector>

namespace frame_tests {

// An MP4 file, fragmented or not, whose first track is H.264 ('avcC'
// parameter sets, four-byte NAL lengths): the IDR slices of the first
// sample of its first 'mdat'.
bool StartOnNonIdrIntra(std::vector<char>& mp4);

// A raw H.264 byte stream (start codes), parameter sets in line.
bool StartByteStreamOnNonIdrIntra(std::vector<char>& h264);

}  // namespace frame_tests
