"""The benchmark's table, its verdict on each target, and the machine it ran on."""

import datetime
import os
import platform
import statistics
import subprocess

# The targets, as medians on the benchmark machine.
MEDIAN_RATIO_TO_FFMPEG = 0.45
WORST_RATIO_TO_FFMPEG = 0.75
AV1_OFF_KEYFRAME_RATIO_TO_FFMPEG = 0.6
RATIO_TO_THUMBNAILER_ON_KEYFRAME = 1.0
MEMORY_RATIO_TO_FFMPEG = 0.5
END_TO_START_RATIO = 1.3
EDIT_START_RATIO = 1.3  # CPU and bytes read, the keyframe before an edit against one after it
RATIO_TO_FLOOR = 1.15
FLOOR_WORTH_JUDGING = 0.1  # seconds: below it, start-up is most of any run


def _ms(seconds):
    return f"{seconds * 1000:.0f}"


def _mib(kib):
    return f"{kib / 1024:.1f}"


def _read_mib(read_bytes):
    return f"{read_bytes / 1024 / 1024:.1f}" if read_bytes >= 0 else "?"


def case_line(result):
    """One line of progress for the terminal while the bench runs."""
    parts = [f"  {result.recipe.name} {result.case.seconds:>3} s"]
    for key, m in result.tools.items():
        parts.append(f"{key} {_ms(m.wall)} ms {_mib(m.rss_kib)} MiB read "
                     f"{_read_mib(m.read_bytes)} MiB {m.verdict(result.expected)}")
    return " | ".join(parts)


def _command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def _first_line(text):
    return text.splitlines()[0] if text else "?"


def cores():
    """The cores this run may use (its affinity, as nproc counts them), and
    the machine's when they differ: "2 of 15"."""
    usable, present = len(os.sched_getaffinity(0)), os.cpu_count()
    return str(usable) if usable == present else f"{usable} of {present}"


def load_average():
    with open("/proc/loadavg") as load:
        return " ".join(load.read().split()[:3])


def machine(load_at_start):
    cpu, memory, os_name = "?", "?", platform.platform()
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    return [("date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
            ("cores (nproc)", cores()),
            ("CPU", cpu), ("memory", memory),
            ("OS", f"{os_name}, kernel {platform.release()}"),
            ("load average (1, 5, 15 min)", f"{load_at_start} at the start, {load_average()} at the end")]


def build_kind(binary):
    linked = _command_output(["ldd", binary])
    if "libavcodec" in linked:
        return "FFmpeg: the system's shared libraries"
    return "FFmpeg: lean static build (scripts/build-ffmpeg)"


def versions(stillgrab):
    head = _command_output(["git", "-C", os.path.dirname(os.path.abspath(__file__)),
                            "rev-parse", "--short", "HEAD"])
    return [("stillgrab", f"commit {head or '?'}, {build_kind(stillgrab)}"),
            ("ffmpeg", _first_line(_command_output(["ffmpeg", "-version"]))),
            ("ffmpegthumbnailer", _first_line(_command_output(["ffmpegthumbnailer", "-v"])))]


def _ratio(a, b):
    return a / b if b > 0 else float("inf")


def _main_table(results):
    lines = [
        "| video | T (s) | case | on screen (frame, s after keyframe) "
        "| stillgrab ms / CPU ms / MiB | ffmpeg ms / CPU ms / MiB | ffmpegthumbnailer ms / CPU ms / MiB "
        "| sg/ffmpeg wall | sg/thumbnailer wall | sg/ffmpeg memory | right frame sg / ff / ft "
        "| floor ms | sg/floor wall | sg read MiB / file MiB |",
        "|---|---:|---|---|---|---|---|---:|---:|---:|---|---:|---:|---|",
    ]
    for r in results:
        sg, ff, ft = r.tools["stillgrab"], r.tools["ffmpeg"], r.tools["ffmpegthumbnailer"]
        cells = [f"{_ms(m.wall)} / {_ms(m.cpu)} / {_mib(m.rss_kib)}" for m in (sg, ff, ft)]
        lines.append(
            f"| {r.recipe.name} | {r.case.seconds} | {r.case.kind} "
            f"| {r.expected} (+{r.keyframe_distance:.2f}) | " + " | ".join(cells) +
            f" | {_ratio(sg.wall, ff.wall):.2f} | {_ratio(sg.wall, ft.wall):.2f} "
            f"| {_ratio(sg.rss_kib, ff.rss_kib):.2f} "
            f"| {sg.verdict(r.expected)} / {ff.verdict(r.expected)} / {ft.verdict(r.expected)} "
            f"| {_ms(r.floor) if r.floor else '-'} "
            f"| {f'{_ratio(sg.wall, r.floor):.2f}' if r.floor else '-'} "
            f"| {_read_mib(sg.read_bytes)} / {_read_mib(r.file_bytes)} |")
    return lines


def _verdict(ok):
    return "met" if ok else "**missed**"


def _targets(results):
    if not results:
        return []
    to_ffmpeg = [_ratio(r.tools["stillgrab"].wall, r.tools["ffmpeg"].wall) for r in results]
    median = statistics.median(to_ffmpeg)
    worst = max(to_ffmpeg)
    worst_case = results[to_ffmpeg.index(worst)]
    on_keyframe = [r for r in results if r.keyframe_distance == 0]
    to_thumb = [_ratio(r.tools["stillgrab"].wall, r.tools["ffmpegthumbnailer"].wall)
                for r in on_keyframe]
    memory = [_ratio(r.tools["stillgrab"].rss_kib, r.tools["ffmpeg"].rss_kib) for r in results]
    wrong = [r for r in results if not r.tools["stillgrab"].right(r.expected)]
    lines = [
        "| target | measured | verdict |",
        "|---|---|---|",
        f"| stillgrab/ffmpeg wall, median over all cases <= {MEDIAN_RATIO_TO_FFMPEG} "
        f"| {median:.2f} | {_verdict(median <= MEDIAN_RATIO_TO_FFMPEG)} |",
        f"| stillgrab/ffmpeg wall, every case <= {WORST_RATIO_TO_FFMPEG} "
        f"| worst {worst:.2f} ({worst_case.recipe.name} at {worst_case.case.seconds} s) "
        f"| {_verdict(worst <= WORST_RATIO_TO_FFMPEG)} |",
    ]
    if to_thumb:
        worst_thumb = max(to_thumb)
        lines.append(
            f"| stillgrab/ffmpegthumbnailer wall where the time falls on a keyframe "
            f"<= {RATIO_TO_THUMBNAILER_ON_KEYFRAME} | worst {worst_thumb:.2f} over "
            f"{len(to_thumb)} cases | {_verdict(worst_thumb <= RATIO_TO_THUMBNAILER_ON_KEYFRAME)} |")
    av1 = [_ratio(r.tools["stillgrab"].wall, r.tools["ffmpeg"].wall) for r in results
           if r.recipe.name.startswith("av1") and r.keyframe_distance > 0]
    if av1:
        lines.append(f"| AV1 off a keyframe: stillgrab/ffmpeg wall <= "
                     f"{AV1_OFF_KEYFRAME_RATIO_TO_FFMPEG} | worst {max(av1):.2f} "
                     f"| {_verdict(max(av1) <= AV1_OFF_KEYFRAME_RATIO_TO_FFMPEG)} |")
    judged = [(r, _ratio(r.tools["stillgrab"].wall, r.floor)) for r in results
              if r.floor and r.floor >= FLOOR_WORTH_JUDGING]
    if judged:
        worst_floor, floor_ratio = max(judged, key=lambda pair: pair[1])
        lines.append(f"| stillgrab/floor wall where the floor is at least "
                     f"{FLOOR_WORTH_JUDGING * 1000:.0f} ms <= {RATIO_TO_FLOOR} "
                     f"| worst {floor_ratio:.2f} ({worst_floor.recipe.name} at "
                     f"{worst_floor.case.seconds} s) over {len(judged)} cases "
                     f"| {_verdict(floor_ratio <= RATIO_TO_FLOOR)} |")
    worst_memory = max(memory)
    lines.append(f"| stillgrab/ffmpeg peak memory, every case <= {MEMORY_RATIO_TO_FFMPEG} "
                 f"| worst {worst_memory:.2f} | {_verdict(worst_memory <= MEMORY_RATIO_TO_FFMPEG)} |")
    for recipe in {r.recipe.name: r.recipe for r in results}.values():
        if not recipe.start_end_pair:
            continue
        start, end = recipe.start_end_pair
        walls = {r.case.seconds: r.tools["stillgrab"].wall for r in results
                 if r.recipe.name == recipe.name}
        if start in walls and end in walls:
            ratio = _ratio(walls[end], walls[start])
            lines.append(f"| {recipe.name}: stillgrab near the end ({end} s) / near the start "
                         f"({start} s), same distance from a keyframe, <= {END_TO_START_RATIO} "
                         f"| {ratio:.2f} | {_verdict(ratio <= END_TO_START_RATIO)} |")
    for recipe in {r.recipe.name: r.recipe for r in results}.values():
        if not recipe.edit_pair:
            continue
        before_edit, after = recipe.edit_pair
        measured = {r.case.seconds: r.tools["stillgrab"] for r in results
                    if r.recipe.name == recipe.name}
        if before_edit in measured and after in measured:
            first, second = measured[before_edit], measured[after]
            cpu = _ratio(first.cpu, second.cpu)
            read = _ratio(first.read_bytes, second.read_bytes)
            lines.append(f"| {recipe.name}: stillgrab at {before_edit} s (its keyframe before the "
                         f"edit) / at {after} s, as far past a keyframe, CPU and bytes read, each "
                         f"<= {EDIT_START_RATIO} | CPU {cpu:.2f}, read {read:.2f} "
                         f"| {_verdict(cpu <= EDIT_START_RATIO and 0 <= read <= EDIT_START_RATIO)} |")
    lines.append(f"| stillgrab's picture is the frame on screen, every case "
                 f"| {len(results) - len(wrong)} of {len(results)} | {_verdict(not wrong)} |")
    printed = sum(r.tools["stillgrab"].printed for r in results)
    lines.append(f"| stillgrab prints nothing | {printed} runs printed | {_verdict(printed == 0)} |")
    return lines


def _startup_table(startup):
    lines = ["| job | build | wall ms | CPU ms | peak MiB |", "|---|---|---:|---:|---:|"]
    for label, builds, measured in startup:
        for tool in builds:
            m = measured[tool.key]
            lines.append(f"| {label} | {tool.label} | {_ms(m.wall)} | {_ms(m.cpu)} "
                         f"| {_mib(m.rss_kib)} |")
    return lines


def markdown(results, startup, tools, options, overhead, load_at_start, confinement=None):
    stillgrab = next(t for t in tools if t.key == "stillgrab").program
    lines = ["# Benchmark results", "",
             "Made by `bench/run`; the README's \"Benchmark\" section says how it measures.", "",
             "## Machine and tools", "", "| | |", "|---|---|"]
    lines += [f"| {name} | {value} |" for name, value in machine(load_at_start) + versions(stillgrab)]
    lines += ["", "## Method", "",
              f"Per case, one round of warm-up then {options.runs} measured rounds; each round runs "
              "stillgrab, ffmpeg and ffmpegthumbnailer once, the first of them rotating from round "
              "to round. Times and memory are medians over the measured runs. Every tool is started "
              "by `/usr/bin/time -f %M` through `bash -c 'exec -a TOKEN0 ...'`, stillgrab with the "
              "video as token 0; that start alone takes "
              f"{overhead[0] * 1000:.1f} ms wall and {overhead[1] * 1000:.1f} ms CPU, included "
              "in every figure. Commands: `ffmpeg -nostdin -loglevel error -ss T -i IN -frames:v 1 "
              "-y OUT.jpg`, `ffmpegthumbnailer -s 0 -t HH:MM:SS -i IN -o OUT.jpg`. \"On screen\" is "
              "the frame whose picture is shown T seconds after the file's start (the last frame "
              "whose presentation time is at or before it), worked out from the packet timestamps; "
              "\"right frame\" reads each run's picture back and compares. The floor is "
              "`bench/floor`'s own time for the case (the median of as many runs), taken inside "
              "the program: opening the file, seeking to the keyframe, reading the packets up to "
              "the frame and decoding only the frames it depends on (what the decoder lets be "
              "skipped), on the same FFmpeg, with no process start, no colour conversion and no "
              "JPEG. \"sg read\" is the median of what stillgrab and its reader process read, as "
              "the kernel counts it (rchar), the video and every other file they open.", "",
              "## Results", ""]
    lines += _main_table(results)
    lines += ["", "## Targets", ""]
    lines += _targets(results)
    if startup:
        lines += ["", "## Start-up: lean static FFmpeg against the system's shared libraries", ""]
        lines += _startup_table(startup)
    if confinement:
        lines += ["", "## The confined reader's own cost", "",
                  "Every run reads the video in a program of its own, `stillgrab-reader`, which the "
                  "tool starts by fork and exec with an empty environment and which confines itself "
                  "with limits and a system-call filter. `bench/confine_cost` times that start "
                  "alone, around an exchange of one byte, beside a bare fork and each step of the "
                  "confinement, and then the reader itself up to its answer to the open, on the "
                  "lean build:", ""]
        lines += confinement.strip().splitlines()
    return "\n".join(lines) + "\n"
