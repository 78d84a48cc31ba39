#!/usr/bin/env python3
"""Fails on an include that crosses a wall between the program's rooms.

The compiler keeps most walls already: each part of the platform sees only
the folders it names, and fences stop the media libraries' and libjpeg's
headers outside the parts that wrap them. What a folder-wide include root
cannot tell apart is kept here, as Chromium's checkdeps keeps its rules:
the program's own code reaching into the platform's sources by path, and
either process's half of a folder that both share reaching into the other's.

Usage: check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

TOOL_PLATFORM = ["com", "text", "share", "gdiplus", "components", "broker", "entry"]
READER_PLATFORM = ["reader", "reader_process"]
# The two halves of confine/: what the tool starts and holds, and what the
# child does to itself.
CONFINE_START = ["confine/confined_child.h"]
CONFINE_SELF = ["confine/self_confinement.h", "confine/privileges.h", "confine/syscall_filter.h"]
MEDIA = ["libavcodec/", "libavformat/", "libavfilter/", "libavutil/", "libswscale/",
         "libswresample/", "libpostproc/", "zimg.h", "zimg++.hpp"]
JPEG = ["jpeglib.h", "jerror.h", "jconfig.h", "jmorecfg.h", "turbojpeg.h", "png.h", "pngconf.h"]


def forbidden_for(path: pathlib.PurePosixPath):
    """The include prefixes a source file may not use, and why."""
    parts = path.parts
    if parts[0] in ("app", "capture", "imaging", "common"):
        return [("platform/src/", "the program sees the platform through platform/include only"),
                *((p, "only the reader sees FFmpeg and zimg") for p in MEDIA),
                *((p, "only the imaging library sees libjpeg and libpng") for p in JPEG)]
    if parts[:2] != ("platform", "src"):
        return []
    room = parts[2]
    rules = []
    if room in TOOL_PLATFORM or room in ("wire", "picture", "base", "confine"):
        rules += [(f"{r}/", "the tool's side includes nothing of the reader's") for r in READER_PLATFORM]
    if room in READER_PLATFORM or room in ("wire", "picture", "base", "confine"):
        rules += [(f"{r}/", "the reader includes nothing of the tool's") for r in TOOL_PLATFORM]
    if room in TOOL_PLATFORM:
        rules += [(h, "the tool does not confine itself") for h in CONFINE_SELF]
    if room in READER_PLATFORM:
        rules += [(h, "the reader starts no child") for h in CONFINE_START]
    if room == "confine":
        own = str(pathlib.PurePosixPath(*parts[2:])).rsplit(".", 1)[0]
        if own + ".h" in CONFINE_START or own == "confine/confined_child":
            rules += [(h, "the starter's half does not confine itself") for h in CONFINE_SELF]
        if own + ".h" in CONFINE_SELF:
            rules += [(h, "the child's half starts no child") for h in CONFINE_START]
    return rules


def main(root: pathlib.Path) -> int:
    failures = []
    for source in sorted(root.glob("**/*")):
        if source.suffix not in (".h", ".cpp", ".hpp") or not source.is_file():
            continue
        relative = pathlib.PurePosixPath(source.relative_to(root).as_posix())
        if relative.parts[0] not in ("app", "capture", "imaging", "common", "platform"):
            continue
        rules = forbidden_for(relative)
        if not rules:
            continue
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            for prefix, why in rules:
                if included == prefix or included.startswith(prefix):
                    failures.append(f"{relative}:{number}: includes {included}: {why}")
    for failure in failures:
        print(failure)
    print(f"{len(failures)} include(s) across a wall")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
