/*
 * Builds each crafted input from a recipe or a track description, wraps it as MP4, transport
 * stream, Matroska or raw H.264, and writes it into the given folder. Large and Small supply the
 * shared stream settings, which single functions then adjust. AvcTrack turns a recipe into MP4
 * samples, while IndexBomb fills in a track by hand so that its tables can declare more than the
 * file holds. A failed write comes back as an empty CraftedFile, which callers must check before
 * using the path.
 */
#include "bombs.h"

#include <fcntl.h>
#include <unistd.h>

#include "mp4_writer.h"
#include "support/ffmpeg_tool.h"
#include "ts_writer.h"

namespace crafted {

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 25;
constexpr int kMostReferences = 16;
// Enough P pictures to fill the reference list and the decoder's queue.
constexpr int kFillingPictures = 40;
constexpr int kLevel62 = 62;

constexpr int kOversizeWidth = 16384;
constexpr int kOversizeHeight = 16000;
constexpr int kProbedCopies = 4;

constexpr int kLongStreamPictures = 100'000;
// Near the end of the long stream, which lasts 4000 s.
constexpr int kLongStreamAskedSecond = kLongStreamPictures / kRate - 10;

constexpr std::uint32_t kIndexBombChunkBytes = 16;

constexpr int kSmallPictures = 50;  // 2 s
constexpr int kSmallAskedSecond = 1;
constexpr int kPastTheEndSecond = 60;
constexpr off_t kJunkBytes = off_t{100} << 30;

constexpr int kControlReferences = 4;
constexpr int kControlPictures = 50;
constexpr int kControlAskedSecond = 1;

// ISO/IEC 8859-9 selected by the three-byte form (0x10, then 9 in 16 bits), then "Türkçe"
// in it.
const ByteString kTurkishServiceName = {0x10, 0x00, 0x09, 'T', 0xFC, 'r', 'k', 0xE7, 'e'};

constexpr std::uint32_t kLengthPrefixBytes = 4;

// The asked second is dropped along with the path on failure, so an empty file is the one sign of
// an error.
CraftedFile Written(const fs::path& file, const ByteString& bytes, int seconds) {
  return WriteFile(file, bytes) ? CraftedFile{file, seconds} : CraftedFile{};
}

ByteString Mp4Of(const H264Recipe& recipe) {
  return Mp4File({AvcTrack(recipe)});
}

H264Recipe Large(H264Layout layout, int references, int p_pictures) {
  H264Recipe recipe;
  recipe.width = kLargeSide;
  recipe.height = kLargeSide;
  recipe.layout = layout;
  recipe.max_ref_frames = references;
  recipe.level_idc = kLevel62;
  recipe.p_frames = p_pictures;
  recipe.frame_rate = kRate;
  return recipe;
}

H264Recipe Small() {
  H264Recipe recipe;
  recipe.width = kSmallWidth;
  recipe.height = kSmallHeight;
  // The opening picture is not a P picture, so 49 of these make 50 pictures, or 2 s at 25 a
  // second.
  recipe.p_frames = kSmallPictures - 1;
  recipe.frame_rate = kRate;
  return recipe;
}

}  // namespace

Mp4VideoTrack AvcTrack(const H264Recipe& recipe) {
  Mp4VideoTrack track;
  track.width = recipe.width;
  track.height = recipe.height;
  track.avc_configuration = AvcDecoderConfiguration(recipe);
  // One tick lasts one picture: at 25 ticks a second and a duration of 1, sample 26 starts at 1 s.
  track.timescale = static_cast<std::uint32_t>(recipe.frame_rate);
  track.sample_duration = 1;
  // MP4 counts samples from 1. Just the first is marked as a sync point, so a reader has to decode
  // from the start to reach a later picture.
  track.sync_samples = {1};
  for (const ByteString& unit : PictureUnits(recipe)) {
    const auto size = static_cast<std::uint32_t>(unit.size());
    // Each unit is preceded by its length in four bytes, big-endian, in place of a start code. A
    // unit of 300 bytes gets 00 00 01 2C, and its sample size is 304, prefix included.
    for (int shift = 24; shift >= 0; shift -= 8) {
      track.chunk.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    track.chunk.insert(track.chunk.end(), unit.begin(), unit.end());
    track.sample_sizes.push_back(size + kLengthPrefixBytes);
  }
  track.sample_count = static_cast<std::uint32_t>(track.sample_sizes.size());
  return track;
}

CraftedFile PictureBufferBomb(const fs::path& folder, H264Layout layout) {
  const std::string name =
      layout == H264Layout::kHigh444x14 ? "buffers-444-14bit.mp4" : "buffers-420.mp4";
  // The integer division gives second 1, about 25 pictures in, by which time more than 16 pictures
  // have been decoded and the reference list can be full.
  return Written(folder / name, Mp4Of(Large(layout, kMostReferences, kFillingPictures)),
                 kFillingPictures / kRate);
}

CraftedFile OversizeProbeBomb(const fs::path& folder, Wrapping wrapping) {
  // One P picture and one reference suffice, because the cost lies in the size of a single
  // picture. The side lengths set by Large are replaced below.
  H264Recipe recipe = Large(H264Layout::kHigh444x14, 1, 1);
  recipe.width = kOversizeWidth;
  recipe.height = kOversizeHeight;
  if (wrapping == Wrapping::kRawH264) {
    return Written(folder / "oversize-probe.h264", AnnexBStream(recipe), 0);
  }
  return Written(folder / "oversize-probe.mp4", Mp4Of(recipe), 0);
}

CraftedFile FourStreamProbeBomb(const fs::path& folder) {
  const std::vector<ByteString> units = AccessUnits(Large(H264Layout::kHigh444x14, 1, 1));
  TsProgram program;
  // The streams share identical access units, so the coded pictures are built once and repeated.
  program.streams.assign(kProbedCopies, units);
  program.frame_rate = kRate;
  return Written(folder / "four-streams.ts", TsFile(program), 0);
}

CraftedFile DecodeTimeBomb(const fs::path& folder) {
  // Asks for second 3990 of 4000, leaving nearly 100,000 pictures to decode first.
  return Written(folder / "long-decode.mp4",
                 Mp4Of(Large(H264Layout::kHigh420x8, 1, kLongStreamPictures - 1)),
                 kLongStreamAskedSecond);
}

CraftedFile IndexBomb(const fs::path& folder, int tracks, std::uint32_t samples) {
  Mp4VideoTrack track;
  track.width = kSmallWidth;
  track.height = kSmallHeight;
  track.avc_configuration = AvcDecoderConfiguration(Small());
  track.timescale = kRate;
  track.sample_duration = 1;
  track.sample_count = samples;
  // A single size shared by the samples leaves sample_sizes empty, so the track stays small in
  // memory however many samples it declares.
  track.constant_sample_size = 1;
  // These 16 zero bytes are all the media data a track has, far less than the declared samples
  // would need.
  track.chunk = ByteString(kIndexBombChunkBytes, 0);
  const std::vector<Mp4VideoTrack> all(static_cast<std::size_t>(tracks), track);
  // The asked time is the middle of the declared duration: 89,000,000 samples at 25 a second last
  // 3,560,000 s, so 1,780,000 s, which fits an int.
  return Written(folder / ("index-" + std::to_string(tracks) + "-tracks.mp4"), Mp4File(all),
                 static_cast<int>(samples / kRate / 2));
}

CraftedFile JunkAfterEnd(const fs::path& folder) {
  const fs::path stream = folder / "valid.h264";
  const fs::path file = folder / "junk-after-end.mkv";
  // ffmpeg runs only once the stream is written. The rate is passed because a raw stream has no
  // container timestamps, and the copy keeps the coded pictures as they are.
  if (!WriteFile(stream, AnnexBStream(Small())) ||
      !test_support::RunFfmpeg({"-framerate", std::to_string(kRate), "-i", stream.string(), "-c",
                                "copy", file.string()})) {
    return {};
  }
  fs::remove(stream);
  // A hole, not bytes: the file claims 100 GB and occupies what ffmpeg wrote.
  const int descriptor = open(file.c_str(), O_WRONLY);
  // ftruncate takes the total length, so the present size is added to keep the Matroska data in
  // front of the hole.
  const off_t size = static_cast<off_t>(fs::file_size(file)) + kJunkBytes;
  const bool extended = descriptor >= 0 && ftruncate(descriptor, size) == 0;
  if (descriptor >= 0) {
    close(descriptor);
  }
  // Second 60 lies well past the 2 s of pictures, which sends a reader looking beyond the last of
  // them.
  return extended ? CraftedFile{file, kPastTheEndSecond} : CraftedFile{};
}

CraftedFile ServiceNameInTurkish(const fs::path& folder) {
  TsProgram program;
  program.streams = {AccessUnits(Small())};
  program.frame_rate = kRate;
  program.service_name = kTurkishServiceName;
  return Written(folder / "service-name-8859-9.ts", TsFile(program), kSmallAskedSecond);
}

CraftedFile Level62Control(const fs::path& folder) {
  H264Recipe recipe;
  recipe.width = kControlWidth;
  recipe.height = kControlHeight;
  // The layout is left at the recipe's default. Second 1 falls halfway through the 50 pictures.
  recipe.max_ref_frames = kControlReferences;
  recipe.level_idc = kLevel62;
  recipe.p_frames = kControlPictures - 1;
  recipe.frame_rate = kRate;
  return Written(folder / "level-6.2-8k.mp4", Mp4Of(recipe), kControlAskedSecond);
}

}  // namespace crafted
