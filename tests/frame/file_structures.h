// Structures of files that real libraries hold and ffmpeg's muxers do not
// write by themselves, made by rewriting a few bytes of a file ffmpeg wrote,
// in place, so that no offset in the file moves. Each patch returns false
// when the file does not have the layout it patches, so that a fixture that
// stops matching is noticed rather than tested unchanged.
#pragma once

#include <cstdint>
#include <vector>

namespace frame_tests {

// MP4: the movie header, the first track's header and its media header
// declare a duration of `seconds`, each in its own timescale. (For a
// fragmented file FFmpeg 5.1 drops the movie header's and keeps the media
// header's as the stream's duration.)
bool SetDeclaredDuration(std::vector<char>& mp4, double seconds);

// MP4: the first track's composition offsets ('ctts') are gone, so that its
// reordered samples carry decoding times alone.
bool DropCompositionOffsets(std::vector<char>& mp4);

// MP4: the first track's keyframe table ('stss') is gone. Without one,
// every sample counts as a keyframe by the format's rules.
bool DropKeyframeTable(std::vector<char>& mp4);

// MP4, fragmented: no sample is a sync sample. The defaults of 'trex' and of
// each 'tfhd' and the flags in each 'trun' say so, and the random access
// table ('mfra'), which would name them, is gone. The H.264 in such a file
// is then cut into keyframes by FFmpeg's parser alone.
bool ForgetSyncSamples(std::vector<char>& mp4);

// MP4: the first track's keyframe table lists these samples (numbered from
// 1, as the table numbers them) instead of its own; no more of them than it
// had entries.
bool ListKeyframes(std::vector<char>& mp4, const std::vector<std::uint32_t>& samples);

}  // namespace frame_tests
