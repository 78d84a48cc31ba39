// Rewriting the boxes of MP4 files that ffmpeg wrote, to make the layouts
// its muxer will not: cover art ahead of the tracks, a track whose data lives
// in another file. Both expect the movie box after the media data (ffmpeg's
// default), so that no sample offset moves.
#pragma once

#include <filesystem>
#include <string>

namespace media_test {

// Copies `in` to `out` with the movie's user data (where cover art lives)
// moved ahead of its tracks, so that a demuxer meets the picture first.
bool MoveUserDataFirst(const std::filesystem::path& in, const std::filesystem::path& out);

// Copies `in` to `out` with the first track's data reference replaced by a
// QuickTime alias to `sibling`, a file in the same folder as `out`: a player
// that follows references would read that track's samples from there.
bool PointDataReferenceAt(const std::filesystem::path& in, const std::filesystem::path& out,
                          const std::string& sibling);

}  // namespace media_test
