/*
 * Builds the media files the hostile tests start from, by handing ffmpeg options to the fixture
 * helpers, and finds where in a file a given moment is stored. The numbered videos share one
 * Recipe, so their size, rate and default length agree with the constants the tests compute
 * expected frames from. Damaged derives a patched copy from such a file; a patch aimed at a moment
 * gets its byte offset from PacketOffsetAt, which searches the packet list VideoPacketStarts
 * obtains from ffprobe.
 */
#include "hostile_corpus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "fixtures/numbered_video.h"
#include "support/run_as_caller.h"

namespace hostile_test {

namespace {

using test_fixtures::MakeCachedFile;
using test_fixtures::MakeNumberedVideo;

// Text, as it goes straight into ffmpeg's arguments. At 25 frames a second the keyframes fall on
// frames 0, 40 and 80, that is at 0, 1.6 and 3.2 s.
constexpr char kGopFrames[] = "40";
// Short files for the formats only a few rows use.
constexpr int kShortFrames = 25;
constexpr int kRawFrames = 10;

test_fixtures::NumberedVideo Recipe(const std::string& stem, const std::string& extension,
                                    int first_number, std::vector<std::string> output) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.frames = kFrames;
  recipe.rate = std::to_string(kRate);
  recipe.first_number = first_number;
  recipe.output_options = std::move(output);
  return recipe;
}

// Equal -g and -keyint_min with scene-cut detection off keep keyframes exactly 40 frames apart;
// the B-frames make packet order differ from presentation order.
std::vector<std::string> H264(std::vector<std::string> more) {
  std::vector<std::string> options = {
      "-c:v",     "libx264",     "-preset",  "veryfast",      "-bf", "3",        "-g",
      kGopFrames, "-keyint_min", kGopFrames, "-sc_threshold", "0",   "-pix_fmt", "yuv420p"};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Tries the PATH folders in order, as a shell does, and returns the first candidate this process
// may execute; with PATH unset only /usr/bin is tried.
std::optional<std::filesystem::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ContainerName(Container container) {
  switch (container) {
    case Container::kMp4H264:
      return "Mp4H264";
    case Container::kMkvHevc:
      return "MkvHevc";
    case Container::kWebmVp9:
      return "WebmVp9";
    case Container::kTsMpeg2:
      return "TsMpeg2";
    case Container::kAviMpeg4:
      return "AviMpeg4";
  }
  return "unknown";
}

std::string ContainerExtension(Container container) {
  switch (container) {
    case Container::kMp4H264:
      return ".mp4";
    case Container::kMkvHevc:
      return ".mkv";
    case Container::kWebmVp9:
      return ".webm";
    case Container::kTsMpeg2:
      return ".ts";
    case Container::kAviMpeg4:
      return ".avi";
  }
  return "";
}

std::filesystem::path NumberedVideo(Container container, int first_number) {
  switch (container) {
    case Container::kMp4H264:
      return MakeNumberedVideo(
          Recipe("hostile-h264", "mp4", first_number, H264({"-movflags", "+faststart"})));
    // x265 takes its keyframe settings in its own parameter string, so the 40 here has to be kept
    // equal to kGopFrames by hand.
    case Container::kMkvHevc:
      return MakeNumberedVideo(Recipe(
          "hostile-hevc", "mkv", first_number,
          {"-c:v", "libx265", "-preset", "fast", "-x265-params",
           "keyint=40:min-keyint=40:scenecut=0:bframes=3:log-level=error", "-pix_fmt", "yuv420p"}));
    case Container::kWebmVp9:
      return MakeNumberedVideo(Recipe("hostile-vp9", "webm", first_number,
                                      {"-c:v", "libvpx-vp9", "-g", kGopFrames, "-deadline",
                                       "realtime", "-cpu-used", "8", "-crf", "30", "-b:v", "0"}));
    case Container::kTsMpeg2:
      return MakeNumberedVideo(
          Recipe("hostile-mpeg2", "ts", first_number,
                 {"-c:v", "mpeg2video", "-g", kGopFrames, "-bf", "2", "-q:v", "4"}));
    case Container::kAviMpeg4:
      // No B-frames: AVI carries no presentation times to reorder them by.
      return MakeNumberedVideo(Recipe("hostile-mpeg4", "avi", first_number,
                                      {"-c:v", "mpeg4", "-g", kGopFrames, "-q:v", "4"}));
  }
  return {};
}

std::filesystem::path NumberedMp4IndexLast(int first_number) {
  return MakeNumberedVideo(Recipe("hostile-h264-index-last", "mp4", first_number, H264({})));
}

std::filesystem::path NumberedRawAvi() {
  test_fixtures::NumberedVideo recipe =
      Recipe("hostile-raw", "avi", 0, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  recipe.frames = kRawFrames;
  return MakeNumberedVideo(recipe);
}

std::filesystem::path NumberedMjpegAvi() {
  test_fixtures::NumberedVideo recipe =
      Recipe("hostile-mjpeg", "avi", 0, {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"});
  recipe.frames = kShortFrames;
  return MakeNumberedVideo(recipe);
}

std::filesystem::path NumberedVp9Ivf() {
  test_fixtures::NumberedVideo recipe = Recipe(
      "hostile-vp9", "ivf", 0, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
  recipe.frames = kShortFrames;
  return MakeNumberedVideo(recipe);
}

std::filesystem::path StillPng() {
  return MakeCachedFile("hostile-still", "png",
                        {"-f", "lavfi", "-i", "testsrc2=size=160x96", "-frames:v", "1"});
}

std::filesystem::path StillJpeg() {
  return MakeCachedFile("hostile-still", "jpg",
                        {"-f", "lavfi", "-i", "testsrc2=size=160x96", "-frames:v", "1"});
}

std::filesystem::path SoundOnlyM4a() {
  return MakeCachedFile("hostile-sound", "m4a",
                        {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
}

std::filesystem::path Damaged(const std::filesystem::path& source, const std::string& description,
                              const std::function<bool(Bytes&)>& patch) {
  // No source fixture, no copy: the empty path passes on to the test, which reports that the file
  // could not be made.
  if (source.empty()) {
    return {};
  }
  return test_fixtures::MakePatchedCopy(source, "hostile", description, patch);
}

std::vector<PacketStart> VideoPacketStarts(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> ffprobe = FindOnPath("ffprobe");
  if (!ffprobe) {
    return {};
  }
  // The token list is the whole argv, program name first. csv=p=0 leaves out the section name, so
  // a line is just time and position, such as 1.600000,48213.
  const test_support::RunResult listed = test_support::RunAsCaller(
      *ffprobe, {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "packet=pts_time,pos", "-of", "csv=p=0", file.string()});
  std::vector<PacketStart> starts;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    PacketStart start;
    char comma = 0;
    std::istringstream fields(line);
    // A packet whose time or position ffprobe prints as N/A fails to parse and is left out.
    if (fields >> start.seconds >> comma >> start.offset && comma == ',') {
      starts.push_back(start);
    }
  }
  return starts;
}

std::optional<std::size_t> PacketOffsetAt(const std::filesystem::path& file, double seconds) {
  const std::vector<PacketStart> starts = VideoPacketStarts(file);
  if (starts.empty()) {
    return std::nullopt;
  }
  // Times are measured from the earliest packet, as a stream need not start at zero: if the first
  // is shown at 1.4 s, asking for 2.0 finds the first packet stamped 3.4 or later. The minimum is
  // taken over the whole list because file order is not presentation order.
  double first = starts.front().seconds;
  for (const PacketStart& start : starts) {
    first = std::min(first, start.seconds);
  }
  for (const PacketStart& start : starts) {
    // With B-frames the hit may be shown later than the moment asked for, as a P-frame is stored
    // ahead of the B-frames shown before it.
    if (start.seconds - first >= seconds) {
      return start.offset;
    }
  }
  return std::nullopt;
}

std::size_t FileSize(const std::filesystem::path& file) {
  // The error_code overload keeps a missing file from throwing; an empty file gives 0 as well, so
  // 0 does not tell the two apart.
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

}  // namespace hostile_test
