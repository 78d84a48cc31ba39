// Whether the imaging library is running: between a successful start-up and
// the shutdown that gives back the last outstanding token.
#pragma once

namespace platform::gdiplus {

// True while at least one start-up token is outstanding. Every entry point
// but start-up and shutdown answers GdiplusNotInitialized otherwise.
bool IsLibraryStarted();

}  // namespace platform::gdiplus
