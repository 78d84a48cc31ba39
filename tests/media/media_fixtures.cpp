/*
 * Makes small media files from ffmpeg's synthetic sources and keeps them in the cache directory
 * under fixed names. Each public function gives Cached a name and a maker that writes to the path
 * it is handed; Cached returns the file already there or runs the maker. Fixtures built from other
 * fixtures fetch those first and give an empty path when one is missing. The name is the only key,
 * so a changed recipe has no effect on a file that is already cached.
 */
#include "media_fixtures.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "mp4_boxes.h"
#include "support/ffmpeg_tool.h"

namespace media_test {

namespace {

namespace fs = std::filesystem;
using test_support::FixtureCacheDir;
using test_support::RunFfmpeg;

// Makes the named fixture once. Test processes may run side by side, so each
// writes a file of its own and moves it into place whole.
fs::path Cached(const std::string& name, const std::function<bool(const fs::path&)>& make) {
  const fs::path target = FixtureCacheDir() / name;
  // Only existence is checked, never content, which is why an unfinished file must not appear
  // under this name.
  if (fs::exists(target)) {
    return target;
  }
  // The name stays at the end, as in partial-4321-video.mp4, because ffmpeg picks the container
  // from the extension. The same directory as the target keeps the rename within one file system.
  const fs::path partial = FixtureCacheDir() / ("partial-" + std::to_string(getpid()) + "-" + name);
  if (!make(partial)) {
    // The error_code overload does not throw, so a failed cleanup still ends in the empty path.
    std::error_code ignored;
    fs::remove(partial, ignored);
    return {};
  }
  // If another process was quicker, its file is replaced by this equally whole one.
  fs::rename(partial, target);
  return target;
}

// 20 frames of 0.1 s each. The tests state the size, frame time and length as numbers of their
// own, so a change here has to be made there too.
constexpr char kSmallPicture[] = "testsrc2=size=64x48:rate=10:duration=2";
constexpr char kTone8k[] = "sine=frequency=440:sample_rate=8000:duration=2";

}  // namespace

fs::path CoverPng() {
  return Cached("cover.png", [](const fs::path& out) {
    // The colour source has no end; the limit of one frame is what stops ffmpeg.
    return RunFfmpeg(
        {"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1", out.string()});
  });
}

fs::path VideoMp4() {
  return Cached("video.mp4", [](const fs::path& out) {
    // `-g 5` allows at most five frames from one key frame to the next, half a second at this
    // rate.
    return RunFfmpeg({"-f", "lavfi", "-i", kSmallPicture, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                      "-g", "5", out.string()});
  });
}

fs::path AudioThenVideoMkv() {
  return Cached("audio_then_video.mkv", [](const fs::path& out) {
    // The order of the -map options sets the order of the streams, so the tone becomes stream 0.
    return RunFfmpeg({"-f", "lavfi", "-i", kTone8k, "-f", "lavfi", "-i", kSmallPicture, "-map",
                      "0:a", "-map", "1:v", "-c:a", "pcm_s16le", "-c:v", "mpeg4", out.string()});
  });
}

fs::path ShortVideoLongToneMkv() {
  return Cached("short_video_long_tone.mkv", [](const fs::path& out) {
    return RunFfmpeg({"-f", "lavfi", "-i", kSmallPicture, "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=8000:duration=8", "-map", "0:v", "-map",
                      "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", out.string()});
  });
}

fs::path TwoVideosMkv() {
  return Cached("two_videos.mkv", [](const fs::path& out) {
    // Without the two -map options ffmpeg would keep only one of the videos.
    return RunFfmpeg({"-f", "lavfi", "-i", kSmallPicture, "-f", "lavfi", "-i",
                      "testsrc2=size=32x24:rate=10:duration=2", "-map", "0:v", "-map", "1:v",
                      "-c:v", "mpeg4", out.string()});
  });
}

fs::path ToneWav() {
  return Cached("tone.wav", [](const fs::path& out) {
    return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1", "-c:a",
                      "pcm_s16le", "-ac", "1", out.string()});
  });
}

fs::path SongWithCoverMp3() {
  const fs::path cover = CoverPng();
  if (cover.empty()) {
    return {};
  }
  // Capturing by reference is fine because Cached runs the maker before it returns.
  return Cached("song_with_cover.mp3", [&](const fs::path& out) {
    return RunFfmpeg({"-f", "lavfi", "-i", kTone8k, "-i", cover.string(), "-map", "0:a", "-map",
                      "1:v", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic",
                      "-id3v2_version", "3", out.string()});
  });
}

fs::path CoverFirstMp4() {
  const fs::path video = VideoMp4();
  const fs::path cover = CoverPng();
  if (video.empty() || cover.empty()) {
    return {};
  }
  return Cached("cover_first.mp4", [&](const fs::path& out) {
    // ffmpeg puts the cover after the tracks; moving it ahead makes the
    // picture stream 0.
    const fs::path with_cover = out.string() + ".cover-last.mp4";
    // The video is copied, not encoded again, and the boxes are moved only if ffmpeg succeeded.
    const bool made = RunFfmpeg({"-i", video.string(), "-i", cover.string(), "-map", "0", "-map",
                                 "1", "-c:v:0", "copy", "-c:v:1", "png", "-disposition:v:1",
                                 "attached_pic", with_cover.string()}) &&
                      MoveUserDataFirst(with_cover, out);
    std::error_code ignored;
    // The intermediate file goes whether or not the steps above worked.
    fs::remove(with_cover, ignored);
    return made;
  });
}

fs::path SegmentTs() {
  return Cached("segment.ts", [](const fs::path& out) {
    return RunFfmpeg(
        {"-f", "lavfi", "-i", kSmallPicture, "-c:v", "mpeg2video", "-f", "mpegts", out.string()});
  });
}

fs::path TruncatedMp4() {
  const fs::path video = VideoMp4();
  if (video.empty()) {
    return {};
  }
  return Cached("truncated.mp4", [&](const fs::path& out) {
    // The movie box follows the media data: the first kilobyte has the file
    // type box and part of the data, nothing that says what is in it.
    constexpr std::size_t kKeptBytes = 1024;
    std::ifstream in(video, std::ios::binary);
    std::vector<char> head(kKeptBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream cut(out, std::ios::binary);
    // gcount() is the number of bytes really read, so the unused rest of the buffer is never
    // written.
    cut.write(head.data(), in.gcount());
    return static_cast<bool>(cut);
  });
}

}  // namespace media_test
