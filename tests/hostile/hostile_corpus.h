// The real files the hostile inputs are made from, each made once and kept
// in the fixture cache: small numbered videos (every frame shows its own
// number) in the common containers, pictures and sound.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_patches.h"

namespace hostile_test {

// Every numbered video: 160×96, 25 frames a second, 100 frames (4 s), a
// keyframe every 40 frames, so that whole seconds fall inside GOPs.
inline constexpr int kWidth = 160;
inline constexpr int kHeight = 96;
inline constexpr int kRate = 25;
inline constexpr int kFrames = 100;
// The first number of the videos that other files point at, far from any
// number the files pointing at them show.
inline constexpr int kReferencedFirstNumber = 500;

enum class Container { kMp4H264, kMkvHevc, kWebmVp9, kTsMpeg2, kAviMpeg4 };

// A numbered video in the container, its frames numbered from first_number.
// The MP4 keeps its index ahead of the media data, so that a file cut short
// still says where every frame was.
std::filesystem::path NumberedVideo(Container container, int first_number = 0);
std::string ContainerName(Container container);
// The file name extension of its files, with the dot.
std::string ContainerExtension(Container container);

// H.264 in MP4 with the index after the media data, as ffmpeg writes by
// default (the layout a changed data reference needs).
std::filesystem::path NumberedMp4IndexLast(int first_number = 0);
// Uncompressed BGR frames in AVI: the container alone says their size.
std::filesystem::path NumberedRawAvi();
// Motion JPEG in AVI.
std::filesystem::path NumberedMjpegAvi();
// VP9 in IVF.
std::filesystem::path NumberedVp9Ivf();

std::filesystem::path StillPng();
std::filesystem::path StillJpeg();
// AAC sound in MP4, no picture.
std::filesystem::path SoundOnlyM4a();

// A damaged copy of source, made by patch, cached under a name that the
// description (which must tell this patch from any other) decides. An empty
// path when the patch does not apply.
std::filesystem::path Damaged(const std::filesystem::path& source, const std::string& description,
                              const std::function<bool(Bytes&)>& patch);

// Where each packet of the first video stream starts in the file, by its
// presentation time in seconds, in file order (from ffprobe); empty when
// ffprobe cannot tell.
struct PacketStart {
  double seconds = 0;
  std::size_t offset = 0;
};
std::vector<PacketStart> VideoPacketStarts(const std::filesystem::path& file);

// The offset of the first packet (in file order) presented at or after
// `seconds` from the stream's first packet, or nullopt.
std::optional<std::size_t> PacketOffsetAt(const std::filesystem::path& file, double seconds);

// The size of a file, 0 when it cannot be read.
std::size_t FileSize(const std::filesystem::path& file);

}  // namespace hostile_test
