// Removing the pictures that runs killed by SIGKILL left under a hidden name.
// A picture that replaces a file is given a hidden name first and is then
// renamed over the file: the kernel has no call that replaces a name with
// an unnamed file, and a SIGKILL between the two steps leaves the complete
// picture under its hidden name. A later save into the same folder removes it.
#pragma once

#include <chrono>

namespace platform::gdiplus {

// How old a hidden file must be before a save takes it for a leftover. A run
// is over well within it: its reader is stopped at its lifetime of 90 s
// whatever it does (then waited on for 1 s and reaped within 5 s more), and
// the picture is encoded and put in place in seconds after that. Ten times
// the reader's lifetime leaves room for a machine that swaps, a run stopped
// for a while, or a clock put right, so that the file of a run in progress
// is never taken.
inline constexpr std::chrono::seconds kLeftoverAge{10 * 90};

// Removes from `folder` (a descriptor of it, O_PATH will do) every regular
// file that has a hidden name of the save's form (temporary_name.h) and no
// other name, that was last modified kLeftoverAge or longer ago, and that
// belongs to this process's user; when running as root, whoever it belongs
// to, as root's saves give a picture the owner of the file it replaces.
// Quiet and best effort: a folder that may not be read is left as it is.
void RemoveLeftovers(int folder);

}  // namespace platform::gdiplus
