#!/usr/bin/env python3
"""Pictures per second over a batch of many small, varied videos with both
cores busy: each tool runs over the whole batch under GNU parallel, two jobs
at a time, as README.md's batch recipe runs stillgrab-shot. The batch is made
once with the ffmpeg CLI and cached. Run it through bench/run, which installs
the tools and builds stillgrab first; `--output FILE` replaces (or adds) the
throughput section of FILE and leaves the rest of it as it is."""

import argparse
import concurrent.futures
import dataclasses
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import report  # noqa: E402

SECTION = "## Throughput: a batch of small videos on both cores"
# Bumped whenever the batch's recipes change, so an old cache is not reused.
BATCH_VERSION = "1"
JOBS = 2
THUMBNAIL_BOX = 320


@dataclasses.dataclass(frozen=True)
class Kind:
    """One kind of video in the batch: a container and codec."""
    name: str
    extension: str
    encode: tuple


KINDS = (
    Kind("h264", "mp4", ("-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p")),
    Kind("h264-bframes", "mkv", ("-c:v", "libx264", "-preset", "medium", "-bf", "3",
                                 "-pix_fmt", "yuv420p")),
    Kind("hevc", "mp4", ("-c:v", "libx265", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                         "-x265-params", "log-level=error", "-tag:v", "hvc1")),
    Kind("vp9", "webm", ("-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                         "-b:v", "1M")),
    Kind("vp8", "webm", ("-c:v", "libvpx", "-deadline", "realtime", "-b:v", "1M")),
    Kind("mpeg4", "avi", ("-c:v", "mpeg4", "-q:v", "4")),
    Kind("mpeg2", "ts", ("-c:v", "mpeg2video", "-q:v", "4")),
    Kind("mjpeg", "mov", ("-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p")),
)
SIZES = ((320, 240), (426, 240), (480, 270), (512, 288), (640, 360), (640, 480))
SOURCES = ("testsrc2", "testsrc", "smptehdbars")
DURATIONS = (3, 4, 5, 6, 8)
GOPS = (12, 25, 50, 100)


@dataclasses.dataclass(frozen=True)
class Video:
    path: str
    seconds: int  # the time asked: about a third of the way in


def say(text):
    print(text, file=sys.stderr, flush=True)


def batch_recipes(count):
    """`count` recipes that step through the kinds, sizes, sources,
    durations and keyframe distances at different paces, so that few are
    alike."""
    for index in range(count):
        kind = KINDS[index % len(KINDS)]
        width, height = SIZES[(index // 2) % len(SIZES)]
        source = SOURCES[(index // 3) % len(SOURCES)]
        duration = DURATIONS[(index // 5) % len(DURATIONS)]
        gop = GOPS[(index // 7) % len(GOPS)]
        yield index, kind, width, height, source, duration, gop


def make_video(path, kind, width, height, source, duration, gop):
    say(f"throughput: making {os.path.basename(path)}")
    lavfi_source = f"{source}=size={width}x{height}:rate=25"
    filters = "format=yuv420p"
    if source == "smptehdbars":
        # Still bars would cost a decoder nothing: grain that moves.
        filters = "noise=alls=6:allf=t,format=yuv420p"
    temporary = path + ".part." + path.rsplit(".", 1)[1]
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", lavfi_source, "-t", str(duration), "-vf", filters,
                    "-g", str(gop), *kind.encode, temporary], check=True)
    os.replace(temporary, path)


def make_batch(count, cache):
    """The batch's videos, made where missing, two at a time."""
    folder = os.path.join(cache, f"throughput-v{BATCH_VERSION}")
    os.makedirs(folder, exist_ok=True)
    made = []
    missing = []
    for index, kind, width, height, source, duration, gop in batch_recipes(count):
        name = f"{index:03d}-{kind.name}-{width}x{height}-{source}-{duration}s.{kind.extension}"
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            missing.append((path, kind, width, height, source, duration, gop))
        made.append(Video(path, max(1, duration // 3)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        for done in [pool.submit(make_video, *recipe) for recipe in missing]:
            done.result()
    return made


def clock(seconds):
    return f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


@dataclasses.dataclass(frozen=True)
class Contender:
    label: str
    # The job's command for GNU parallel: {1} is the video, {2} the time in
    # seconds, {3} as HH:MM:SS, {4} the output.
    command: str


def contenders(stillgrab, shot, thumbnails):
    if thumbnails:
        box = f"{THUMBNAIL_BOX}x{THUMBNAIL_BOX}"
        return [
            Contender(f"stillgrab-shot --size {box}", f"{shot} --size {box} {{1}} {{4}} {{2}}"),
            Contender(f"ffmpeg, scaled to fit {box}",
                      "ffmpeg -nostdin -loglevel error -ss {2} -i {1} -frames:v 1 "
                      f"-vf scale={THUMBNAIL_BOX}:{THUMBNAIL_BOX}:"
                      "force_original_aspect_ratio=decrease -y {4}"),
            Contender(f"ffmpegthumbnailer -s {THUMBNAIL_BOX}",
                      f"ffmpegthumbnailer -s {THUMBNAIL_BOX} -t {{3}} -i {{1}} -o {{4}}"),
        ]
    return [
        # stillgrab as README.md has callers that cannot set token 0 start it.
        Contender("stillgrab (bash -c 'exec -a ...')",
                  f"bash -c 'exec -a \"$1\" {stillgrab} \"$2\" \"$3\"' _ {{1}} {{4}} {{2}}"),
        Contender("stillgrab-shot", f"{shot} {{1}} {{4}} {{2}}"),
        Contender("ffmpeg", "ffmpeg -nostdin -loglevel error -ss {2} -i {1} -frames:v 1 -y {4}"),
        Contender("ffmpegthumbnailer -s 0", "ffmpegthumbnailer -s 0 -t {3} -i {1} -o {4}"),
    ]


@dataclasses.dataclass
class Pass:
    wall: float
    cpu: float
    pictures: int


def run_pass(contender, jobs_file, scratch):
    """The whole batch once under GNU parallel; wall time, the CPU time of
    everything it ran, and how many pictures it left."""
    out = os.path.join(scratch, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = contender.command.replace("{4}", os.path.join(out, "{#}.jpg"))
    argv = ["parallel", "--will-cite", "-j", str(JOBS), "--colsep", "\t", command,
            "::::", jobs_file]
    started = time.perf_counter()
    pid = os.posix_spawnp("parallel", argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)])
    _, _, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    pictures = sum(1 for name in os.listdir(out) if os.path.getsize(os.path.join(out, name)) > 0)
    return Pass(wall, usage.ru_utime + usage.ru_stime, pictures)


def measure(groups, jobs_file, rounds, scratch):
    """Every contender of every group once a round, the first of them rotating
    from round to round; after one warm-up round."""
    passes = {c.label: [] for group in groups for c in group}
    everyone = [c for group in groups for c in group]
    for round_number in range(rounds + 1):
        shift = round_number % len(everyone)
        for contender in everyone[shift:] + everyone[:shift]:
            done = run_pass(contender, jobs_file, scratch)
            say(f"throughput: round {round_number}: {contender.label}: {done.pictures} pictures "
                f"in {done.wall:.1f} s")
            if round_number > 0:
                passes[contender.label].append(done)
    return passes


def table(group, passes, count):
    first = group[0].label
    first_rate = statistics.median(p.pictures / p.wall for p in passes[first])
    lines = ["| tool | pictures made | pictures per second | CPU ms per picture | "
             f"{group[0].label.split(' ')[0]}'s rate over this |",
             "|---|---:|---:|---:|---:|"]
    for contender in group:
        done = passes[contender.label]
        rate = statistics.median(p.pictures / p.wall for p in done)
        cpu = statistics.median(p.cpu * 1000 / max(p.pictures, 1) for p in done)
        pictures = min(p.pictures for p in done)
        ratio = "" if contender.label == first else f"{first_rate / rate:.2f}"
        lines.append(f"| {contender.label} | {pictures} of {count} | {rate:.1f} | {cpu:.0f} | "
                     f"{ratio} |")
    return lines


def shared_note(load_at_start):
    """A warning beside figures taken while other work kept the cores busy."""
    usable = len(os.sched_getaffinity(0))
    if float(load_at_start.split()[0]) <= usable:
        return ""
    return (" The machine was shared with other work while this ran (a load above the "
            f"{usable} cores the run used): every rate is lower than on an idle machine, and the "
            "passes alternate so that each tool meets the same load.")


def markdown(groups, passes, videos, rounds, load_at_start, stillgrab):
    sizes = sorted({f"{w}x{h}" for _, _, w, h, _, _, _ in batch_recipes(len(videos))},
                   key=lambda s: tuple(int(side) for side in s.split("x")))
    lines = [SECTION, "",
             "Made by `bench/run` (`bench/throughput.py`). "
             f"{len(videos)} videos made for it, {len(KINDS)} kinds "
             f"({', '.join(f'{k.name} in {k.extension.upper()}' for k in KINDS)}), "
             f"{', '.join(sizes)}, {min(DURATIONS)} to {max(DURATIONS)} s at 25 frames a second, "
             f"a keyframe every {min(GOPS)} to {max(GOPS)} frames, from {', '.join(SOURCES)}; "
             "each asked for the picture at about a third of its length (whole seconds). "
             f"Each tool runs over the whole batch under GNU parallel, `-j {JOBS}` on "
             f"{report.cores()} cores, one warm-up pass and {rounds} measured passes, the order "
             "rotating from pass to pass; the figures are the medians. Pictures per second is "
             "the pictures made over the pass's wall time; CPU is everything the pass ran "
             "(parallel's and the shells' own start included), over the pictures.",
             "",
             f"Measured {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
             f"{report.build_kind(stillgrab)}; load average {load_at_start} at the start, "
             f"{report.load_average()} at the end." + shared_note(load_at_start),
             "", "Whole pictures, as each tool makes them by default:", ""]
    lines += table(groups[0], passes, len(videos))
    lines += ["", f"Thumbnails that fit {THUMBNAIL_BOX}x{THUMBNAIL_BOX}:", ""]
    lines += table(groups[1], passes, len(videos))
    return "\n".join(lines) + "\n"


def write_section(path, text):
    """Replaces the throughput section of the file (up to the next "## "
    heading), or adds it at the end."""
    with open(path) as existing:
        content = existing.read()
    pattern = re.compile(r"^" + re.escape(SECTION) + r"\n.*?(?=^## |\Z)", re.S | re.M)
    if pattern.search(content):
        content = pattern.sub(lambda _: text + "\n", content, count=1)
    else:
        content = content.rstrip("\n") + "\n\n" + text
    with open(path, "w") as out:
        out.write(content.rstrip("\n") + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--stillgrab", required=True)
    parser.add_argument("--stillgrab-shot", required=True)
    parser.add_argument("--videos", type=int, default=240, help="videos in the batch")
    parser.add_argument("--rounds", type=int, default=3, help="measured passes per tool")
    parser.add_argument("--output", default="-",
                        help="the results file whose throughput section to write ('-': none)")
    options = parser.parse_args()
    for needed in ("ffmpeg", "ffmpegthumbnailer", "parallel"):
        if shutil.which(needed) is None:
            sys.exit(f"bench: {needed} is not installed (bench/run installs it)")

    cache = os.environ.get("STILLGRAB_BENCH_CACHE",
                           os.path.join(os.path.expanduser("~"), ".cache", "stillgrab-bench"))
    videos = make_batch(options.videos, cache)
    stillgrab = os.path.abspath(options.stillgrab)
    shot = os.path.abspath(options.stillgrab_shot)
    groups = [contenders(stillgrab, shot, False), contenders(stillgrab, shot, True)]
    load_at_start = report.load_average()
    with tempfile.TemporaryDirectory(prefix="stillgrab-throughput-") as scratch:
        jobs_file = os.path.join(scratch, "jobs.tsv")
        with open(jobs_file, "w") as jobs:
            for video in videos:
                jobs.write(f"{video.path}\t{video.seconds}\t{clock(video.seconds)}\n")
        passes = measure(groups, jobs_file, options.rounds, scratch)
    text = markdown(groups, passes, videos, options.rounds, load_at_start, stillgrab)
    print(text)
    if options.output != "-":
        write_section(options.output, text)
        say(f"throughput written to {options.output}")


if __name__ == "__main__":
    main()
