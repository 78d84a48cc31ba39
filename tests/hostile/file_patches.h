// Damage done to real files the way strangers' files come damaged: cut
// short, bytes flipped, headers that claim absurd sizes, lengths or frame
// counts, data said to live in another file. Each patch takes the whole file
// and returns false when the file does not have the layout it patches, so a
// fixture that stops matching is noticed instead of tested unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile_test {

using Bytes = std::vector<char>;

// Keeps the first `keep` bytes (which must be fewer than the file has).
bool KeepFirst(Bytes& file, std::size_t keep);

// Inverts `count` bytes from `at`, which must lie inside the file.
bool FlipBytes(Bytes& file, std::size_t at, std::size_t count);

// MP4: the first track's picture size, in its sample description (16 bits
// a side) and in its track header.
bool SetMp4PictureSize(Bytes& mp4, std::uint16_t width, std::uint16_t height);

// MP4: the movie's, the first track's and its media's durations, each set to
// the largest its field holds.
bool SetMp4DurationsToLargest(Bytes& mp4);

// MP4: the first track's first run of equally long samples claims `count`
// samples (its time-to-sample table).
bool SetMp4FirstSampleRunCount(Bytes& mp4, std::uint32_t count);

// AVI: the picture size in the main header and in the first stream's format.
bool SetAviPictureSize(Bytes& avi, std::int32_t width, std::int32_t height);

// AVI: the frame count in the main header and the first stream's length.
bool SetAviFrameCount(Bytes& avi, std::uint32_t frames);

// Motion JPEG in any container: every frame's baseline header (SOF0, three
// components of 8 bits) claims this size.
bool SetEveryJpegFrameSize(Bytes& file, std::uint16_t width, std::uint16_t height);

// MP4 whose movie follows its media data: the first track's data reference
// becomes a URL entry naming `location`, data that lives elsewhere.
bool PointDataReferenceAtUrl(Bytes& mp4, const std::string& location);

}  // namespace hostile_test
