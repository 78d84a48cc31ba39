// stillgrab-shot's exit statuses, as its manual page gives them.
#pragma once

namespace test_support {

inline constexpr int kExitPicture = 0;    // a picture was made (and for --help, --version)
inline constexpr int kExitNoPicture = 1;  // no picture was made; standard error says why
inline constexpr int kExitUsage = 2;      // the command line cannot be used

}  // namespace test_support
