#!/usr/bin/env python3
"""Measures stillgrab against ffmpeg and ffmpegthumbnailer on the benchmark's
videos: wall time, CPU time and peak memory of each, and whether each tool's
picture is the frame on screen at the asked time. Run it through bench/run,
which installs the tools and builds stillgrab first."""

import argparse
import dataclasses
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frame_number  # noqa: E402
import measure  # noqa: E402
import report  # noqa: E402
import videos  # noqa: E402


@dataclasses.dataclass(frozen=True)
class Tool:
    key: str
    label: str
    program: str

    def command(self, video, output, seconds):
        """(token 0, further tokens) that ask the tool for the picture at
        `seconds` into output."""
        if self.key in ("stillgrab", "stillgrab-system"):
            return video, [output, str(seconds)]
        if self.key == "ffmpeg":
            return "ffmpeg", ["-nostdin", "-loglevel", "error", "-ss", str(seconds), "-i", video,
                              "-frames:v", "1", "-y", output]
        if self.key == "ffmpegthumbnailer":
            clock = f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
            return "ffmpegthumbnailer", ["-s", "0", "-t", clock, "-i", video, "-o", output]
        raise ValueError(self.key)


@dataclasses.dataclass
class Measured:
    """One tool on one case: the medians of its measured runs."""
    wall: float
    cpu: float
    rss_kib: int
    read_bytes: int       # read by the tool and its children; -1 where not counted
    frames: list          # the number read from each run's picture (None: none)
    printed: int          # runs that wrote anything on stderr

    def right(self, expected):
        return bool(self.frames) and all(frame == expected for frame in self.frames)

    def verdict(self, expected):
        if self.right(expected):
            return "yes"
        seen = sorted({"none" if f is None else str(f) for f in self.frames})
        return "no (" + ", ".join(seen) + ")"


@dataclasses.dataclass
class CaseResult:
    recipe: videos.Recipe
    case: videos.Case
    expected: int
    keyframe_distance: float   # seconds from the last keyframe to the expected frame
    tools: dict                # tool key -> Measured
    floor: float = None        # seconds the least work for the case takes (bench/floor.cpp)
    file_bytes: int = 0        # the video's size


def say(text):
    print(text, file=sys.stderr, flush=True)


def measure_case(tools, video, seconds, warmup, runs, scratch):
    """Runs the tools in turn, rotating who goes first each round, so that
    none of them always runs right after another's cache effects."""
    raw = {tool.key: [] for tool in tools}
    for round_number in range(warmup + runs):
        shift = round_number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            output = os.path.join(scratch, f"{tool.key}-{round_number}.jpg")
            if os.path.exists(output):
                os.remove(output)
            token0, arguments = tool.command(video, output, seconds)
            result = measure.run(token0, tool.program, arguments, scratch)
            if round_number >= warmup:
                raw[tool.key].append((result, output))
    measured = {}
    for tool in tools:
        done = raw[tool.key]
        measured[tool.key] = Measured(
            wall=statistics.median(r.wall for r, _ in done),
            cpu=statistics.median(r.cpu for r, _ in done),
            rss_kib=int(statistics.median(r.rss_kib for r, _ in done)),
            read_bytes=int(statistics.median(r.read_bytes for r, _ in done)),
            frames=[frame_number.read(output) for _, output in done],
            printed=sum(1 for r, _ in done if r.stderr))
        for _, output in done:
            if os.path.exists(output):
                os.remove(output)
    return measured


def measure_floor(floor, video, seconds, warmup, runs):
    """The median of the floor program's own time for the case; None when it
    could not decode the frame."""
    times = []
    for round_number in range(warmup + runs):
        done = subprocess.run([floor, video, str(seconds)], capture_output=True, text=True)
        if done.returncode != 0:
            return None
        if round_number >= warmup:
            times.append(float(done.stdout) / 1000)
    return statistics.median(times)


def wrapper_overhead(scratch):
    """What starting a program through time and bash costs by itself."""
    runs = [measure.run("true", "/bin/true", [], scratch) for _ in range(11)]
    return statistics.median(r.wall for r in runs), statistics.median(r.cpu for r in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--stillgrab", required=True, help="the stillgrab binary to measure")
    parser.add_argument("--stillgrab-system",
                        help="a second stillgrab built on the system's shared FFmpeg, "
                             "for the start-up comparison")
    parser.add_argument("--confine-cost",
                        help="the program that measures what the confined reader process costs")
    parser.add_argument("--floor",
                        help="the program that does only the least work for a case "
                             "(bench/floor.cpp), for the floor column")
    parser.add_argument("--runs", type=int, default=5, help="measured runs per tool and case")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured runs first")
    parser.add_argument("--only", help="only the videos whose name contains this")
    parser.add_argument("--output", default=os.path.join(os.path.dirname(__file__), "RESULTS.md"),
                        help="where to write the table (default bench/RESULTS.md; '-': nowhere)")
    options = parser.parse_args()

    for needed in ("ffmpeg", "ffprobe", "ffmpegthumbnailer"):
        if shutil.which(needed) is None:
            sys.exit(f"bench: {needed} is not installed (bench/run installs it)")
    stillgrab = os.path.abspath(options.stillgrab)
    tools = [Tool("stillgrab", "stillgrab", stillgrab),
             Tool("ffmpeg", "ffmpeg", shutil.which("ffmpeg")),
             Tool("ffmpegthumbnailer", "ffmpegthumbnailer", shutil.which("ffmpegthumbnailer"))]

    load_at_start = report.load_average()
    recipes = [r for r in videos.RECIPES if not options.only or options.only in r.name]
    results = []
    with tempfile.TemporaryDirectory(prefix="stillgrab-bench-") as scratch:
        overhead = wrapper_overhead(scratch)
        for recipe in recipes:
            path = videos.make(recipe, say)
            stream = videos.index(path)
            for case in recipe.cases:
                expected = stream.frame_on_screen(case.seconds)
                keyframe = stream.keyframe_before(expected)
                say(f"{recipe.name} at {case.seconds} s ({case.kind}): frame {expected}")
                measured = measure_case(tools, path, case.seconds, options.warmup, options.runs,
                                        scratch)
                floor = None
                if options.floor:
                    floor = measure_floor(os.path.abspath(options.floor), path, case.seconds,
                                          options.warmup, options.runs)
                results.append(CaseResult(recipe, case, expected,
                                          float(stream.times[expected] - keyframe), measured,
                                          floor, os.path.getsize(path)))
                print(report.case_line(results[-1]), flush=True)

        startup = None
        if options.stillgrab_system:
            short = next(r for r in videos.RECIPES if r.name == "h264-720p-short")
            path = videos.make(short, say)
            builds = [Tool("stillgrab", "stillgrab, lean static FFmpeg", stillgrab),
                      Tool("stillgrab-system", "stillgrab, system's shared FFmpeg",
                           os.path.abspath(options.stillgrab_system))]
            startup = []
            for label, video, seconds in (("no such file (start-up and exit only)",
                                           os.path.join(scratch, "missing.mp4"), 0),
                                          (f"{short.name} at 0 s", path, 0),
                                          (f"{short.name} at 4 s", path, 4)):
                say(f"start-up: {label}")
                startup.append((label, builds, measure_case(builds, video, seconds, 2,
                                                            max(options.runs, 15), scratch)))

    confinement = None
    if options.confine_cost:
        say("the confined reader's own cost")
        confinement = subprocess.run([options.confine_cost], check=True, capture_output=True,
                                     text=True).stdout

    text = report.markdown(results, startup, tools, options, overhead, load_at_start,
                           confinement)
    print()
    print(text)
    if options.output != "-" and not options.only:
        with open(options.output, "w") as out:
            out.write(text)
        say(f"written to {options.output}")


if __name__ == "__main__":
    main()
