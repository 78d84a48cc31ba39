#include "video_recipes.h"

#include <cmath>

#include "file_structures.h"

namespace frame_tests {

namespace {

test_fixtures::NumberedVideo Recipe(const std::string& stem, const std::string& extension,
                                    std::vector<std::string> output) {
  test_fixtures::NumberedVideo recipe;
  recipe.stem = stem;
  recipe.extension = extension;
  recipe.frames = kTableFrames;
  recipe.rate = std::to_string(kTableRate);
  recipe.output_options = std::move(output);
  return recipe;
}

// What the headers of a one-second fragmented file were seen to claim:
// 0xFFFFFFFF ticks of a 30000 Hz clock, the all-ones "unknown" of the field.
constexpr double kBogusDeclaredSeconds = 143165;

}  // namespace

std::filesystem::path MakeTableVideo(const ContainerCase& container) {
  const std::filesystem::path made = test_fixtures::MakeNumberedVideo(container.recipe);
  if (made.empty() || !container.patch) {
    return made;
  }
  return test_fixtures::MakePatchedCopy(made, container.recipe.stem + "-patched",
                                        container.patch_name, container.patch);
}

int TableFrameAt(double seconds, int lag_frames) {
  const int frame = static_cast<int>(std::floor(seconds * kTableRate)) - lag_frames;
  if (frame >= kTableFrames) {
    return kPastEnd;
  }
  return frame < 0 ? 0 : frame;
}

void PrintTo(const ContainerCase& container, std::ostream* out) {
  *out << container.name;
}

const std::vector<ContainerCase>& ContainerCases() {
  static const std::vector<ContainerCase> cases = {
      {"H264_BFrames_MP4",
       Recipe("h264-bframes", "mp4",
              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "40", "-keyint_min",
               "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p"}),
       "h264"},
      {"HEVC_MKV",
       Recipe("hevc", "mkv",
              {"-c:v", "libx265", "-preset", "fast", "-x265-params",
               "keyint=40:min-keyint=40:scenecut=0:bframes=3:open-gop=1:log-level=error",
               "-pix_fmt", "yuv420p"}),
       "hevc"},
      {"VP9_AltRef_WebM",
       Recipe("vp9", "webm",
              {"-c:v", "libvpx-vp9", "-g", "40", "-deadline", "good", "-cpu-used", "8", "-crf",
               "30", "-b:v", "0", "-auto-alt-ref", "1", "-lag-in-frames", "16"}),
       "vp9"},
      {"MPEG2_From10s_TS",
       Recipe(
           "mpeg2-from10s", "ts",
           {"-c:v", "mpeg2video", "-g", "40", "-bf", "2", "-q:v", "4", "-output_ts_offset", "10"}),
       "mpeg2video"},
      // Coded as fields: the search keeps the frames on either side of the
      // one on screen and reads on until the frame after it comes out.
      {"MPEG2_Fields_TS",
       Recipe("mpeg2-fields", "ts",
              {"-c:v", "mpeg2video", "-g", "40", "-bf", "2", "-q:v", "4", "-flags", "+ilme+ildct",
               "-top", "1"}),
       "mpeg2video"},
      {"H264_Mbaff_BFrames_TS",
       Recipe("h264-mbaff", "ts",
              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "40", "-keyint_min",
               "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-flags", "+ilme+ildct",
               "-x264-params", "bff=1"}),
       "h264"},
      {"MPEG4_BFrames_AVI",
       Recipe("mpeg4-bframes", "avi", {"-c:v", "mpeg4", "-g", "40", "-bf", "2", "-q:v", "4"}),
       "mpeg4", 1},
      // Pictures small enough that a program stream packet holds several:
      // seeks land inside a picture begun in the packet before.
      {"MPEG1_BFrames_MPG",
       Recipe("mpeg1-bframes", "mpg", {"-c:v", "mpeg1video", "-g", "40", "-bf", "2", "-q:v", "4"}),
       "mpeg1video"},
      {"MJPEG_MOV", Recipe("mjpeg", "mov", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}),
       "mjpeg"},
      // Fragments only, the headers declaring 143,165 s: the end is where
      // the last fragment's frames end, whatever the headers say.
      {"H264_Fragmented_Declares143165s_MP4",
       Recipe("h264-fragmented", "mp4",
              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "40", "-keyint_min",
               "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-movflags",
               "frag_keyframe+empty_moov+default_base_moof"}),
       "h264", 0, "headers declare 143165 s",
       [](std::vector<char>& mp4) { return SetDeclaredDuration(mp4, kBogusDeclaredSeconds); }},
      // Raw elementary streams: no container, no times, no seeking. They
      // are timed at their declared rate from 0, as FFmpeg and players do.
      {"H264_BFrames_Raw",
       Recipe("h264-raw", "h264",
              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "40", "-keyint_min",
               "40", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-f", "h264"}),
       "h264"},
      {"HEVC_BFrames_Raw",
       Recipe("hevc-raw", "hevc",
              {"-c:v", "libx265", "-preset", "fast", "-x265-params",
               "keyint=40:min-keyint=40:scenecut=0:bframes=3:log-level=error", "-pix_fmt",
               "yuv420p", "-f", "hevc"}),
       "hevc"},
      {"MPEG4_BFrames_Raw",
       Recipe("mpeg4-raw", "m4v",
              {"-c:v", "mpeg4", "-g", "40", "-bf", "2", "-q:v", "4", "-f", "m4v"}),
       "mpeg4"},
      {"AV1_MP4",
       Recipe("av1", "mp4",
              {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "40", "-crf", "40", "-b:v", "0"}),
       "av1"},
  };
  return cases;
}

}  // namespace frame_tests
