// Keeping FFmpeg off the terminal.
#pragma once

namespace platform::reader {

// Turns FFmpeg's logging off for the whole process: the level is set to quiet
// and every message that still arrives goes to a callback that drops it. The
// first call acts, later ones do nothing; safe from any thread. Call it before
// any other FFmpeg call, since the library may log from its first one.
void SilenceFfmpegLogging();

}  // namespace platform::reader
