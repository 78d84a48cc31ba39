// Small real media files for the detector's tests, made once with the ffmpeg
// command-line tool and kept in the fixture cache.
#pragma once

#include <filesystem>
#include <string>

namespace media_test {

// Each returns the file's path, making it first if it is not cached yet; an
// empty path when it could not be made.

// H.264 in MP4, 64×48 at 10 frames per second, 2 seconds.
std::filesystem::path VideoMp4();
// Matroska: stream 0 PCM audio, stream 1 MPEG-4 video.
std::filesystem::path AudioThenVideoMkv();
// Matroska: stream 0 MPEG-4 video of 2 seconds, stream 1 PCM audio of 8
// seconds; the file states the longer, the video stream no length.
std::filesystem::path ShortVideoLongToneMkv();
// Matroska: two MPEG-4 video streams, 64×48 (stream 0) and 32×24 (stream 1).
std::filesystem::path TwoVideosMkv();
// WAV: 16-bit PCM, one channel, 8000 samples per second, 1 second.
std::filesystem::path ToneWav();
// MP3 with a cover picture: no stream of it is video.
std::filesystem::path SongWithCoverMp3();
// MP4: stream 0 a PNG cover picture, stream 1 the H.264 video of VideoMp4.
std::filesystem::path CoverFirstMp4();
// A 32×32 PNG picture.
std::filesystem::path CoverPng();
// MPEG-2 video in MPEG-TS, a segment for playlists.
std::filesystem::path SegmentTs();
// VideoMp4 cut short: recognisable as MP4, but without its movie box.
std::filesystem::path TruncatedMp4();

}  // namespace media_test
