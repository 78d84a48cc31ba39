"""The benchmark's videos: made once with the ffmpeg CLI, cached, and indexed.

Every frame carries its own number: across the top, 16 blocks spell the
frame's index in presentation order in binary (most significant bit left),
and the row of blocks under them holds the complement. Large flat blocks
survive any of the lossy codecs used here, and comparing each block with the
one below it needs no threshold. The rest of the picture is testsrc2, which
moves, so the decoders have real work to do.
"""

import dataclasses
import fractions
import hashlib
import json
import os
import subprocess

BITS = 16
BAND_ROWS = 2
# Each row of blocks is this fraction of the picture's height.
ROW_HEIGHT_FRACTION = fractions.Fraction(1, 9)

# Bumped whenever the way the pictures are drawn changes, so cached files
# made the old way are not reused.
DRAWING_VERSION = "1"


@dataclasses.dataclass(frozen=True)
class Case:
    seconds: int
    kind: str  # what the moment is, as the issue names the cases


@dataclasses.dataclass(frozen=True)
class Recipe:
    name: str
    description: str
    extension: str
    width: int
    height: int
    rate: int
    duration: int
    encode: tuple  # ffmpeg output options
    cases: tuple
    # (near-start seconds, near-end seconds) at the same distance from a
    # keyframe, for the recipe whose seek cost must not grow along the file.
    start_end_pair: tuple = ()
    # Filters after the frame numbers are drawn, before the encoder: the
    # grading of the HDR videos.
    grade: str = "format=yuv420p"
    # "tff" or "bff": the picture is drawn at twice the rate and woven, two
    # moments to a frame, with that field first, as an interlaced camera
    # records it; the frame number is drawn on the woven frame.
    interlace: str = ""
    # Seconds into the encoded video at which the file's edit list starts:
    # the video is copied from there with ffmpeg's -ss before -i, which keeps
    # the keyframe before that moment and the frames up to it for decoding,
    # as phones and editors trim clips. The frames keep their numbers.
    edit_start: str = ""
    # (seconds, seconds): the moment whose keyframe lies before the edit and
    # one as far past the next keyframe, whose costs are to be in line.
    edit_pair: tuple = ()


def _graded(transfer):
    """Filters that grade the BT.709 picture into this transfer (zscale's
    name) in BT.2020 at 10 bits, its white at 203 cd/m² as BT.2408 puts it."""
    return ("format=gbrp,zscale=tin=bt709:pin=bt709:min=gbr:rin=full:"
            f"t={transfer}:p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le")


def _hevc_1080p_hlg_phone_clip():
    """A phone's HLG clip, trimmed: 1080p 10-bit HEVC in MOV at 30 fps, a
    keyframe every second, 3 s encoded and the first half second edited
    out, so that 0 s lies as far past the first keyframe (before the edit)
    as 1 s does past the second."""
    return Recipe(
        name="hevc-1080p-hlg-edit",
        description="1080p HLG HEVC in MOV, 2.5 s, 30 fps, keyframe every 1 s, edit list "
                    "starting 0.5 s after the first keyframe",
        extension="mov", width=1920, height=1080, rate=30, duration=3,
        encode=("-c:v", "libx265", "-preset", "ultrafast", "-crf", "22", "-x265-params",
                "log-level=error:keyint=30:min-keyint=30:scenecut=0:bframes=3:"
                "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
                "-tag:v", "hvc1"),
        cases=(Case(0, "keyframe before the edit"), Case(1, "mid-GOP"), Case(2, "near end")),
        grade=_graded("arib-std-b67"),
        edit_start="0.5",
        edit_pair=(0, 1),
    )


def _hevc_2160p_10bit(name, description, transfer, x265_tags):
    """10 s of 2160p 10-bit HEVC, graded into the transfer, with the same
    cases, so that the cost of HDR colour is read against the same picture
    in SDR."""
    return Recipe(
        name=name, description=description, extension="mp4", width=3840, height=2160, rate=25,
        duration=10,
        encode=("-c:v", "libx265", "-preset", "ultrafast", "-crf", "26", "-x265-params",
                "log-level=error:keyint=125:min-keyint=125:scenecut=0:bframes=3:" + x265_tags,
                "-tag:v", "hvc1"),
        cases=(Case(5, "keyframe"), Case(7, "mid-GOP"), Case(9, "near end")),
        grade=_graded(transfer),
    )


RECIPES = (
    # x264 would pick almost no B-frames for testsrc2's simple motion; camera
    # footage has plenty, so they are forced: P b B b, the middle one a
    # reference (pyramid), the others not.
    Recipe(
        name="h264-1080p",
        description="1080p H.264 in MP4, 2 min, 25 fps, keyframe every 8 s, 3 B-frames",
        extension="mp4", width=1920, height=1080, rate=25, duration=120,
        encode=("-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                "-g", "200", "-keyint_min", "200", "-sc_threshold", "0", "-bf", "3",
                "-x264-params", "b-adapt=0"),
        cases=(Case(8, "keyframe"), Case(12, "mid-GOP"), Case(15, "before keyframe"),
               Case(7, "near start"), Case(119, "near end")),
        start_end_pair=(7, 119),
    ),
    Recipe(
        name="hevc-2160p",
        description="2160p HEVC in MP4, 20 s, 25 fps, keyframe every 8 s (open GOP), 3 B-frames",
        extension="mp4", width=3840, height=2160, rate=25, duration=20,
        encode=("-c:v", "libx265", "-preset", "ultrafast", "-crf", "26", "-pix_fmt", "yuv420p",
                "-x265-params", "log-level=error:keyint=200:min-keyint=200:scenecut=0:bframes=3",
                "-tag:v", "hvc1"),
        cases=(Case(8, "keyframe"), Case(12, "mid-GOP"), Case(15, "before keyframe"),
               Case(19, "near end")),
    ),
    Recipe(
        name="vp9-720p",
        description="720p VP9 in WebM, 30 s, 25 fps, keyframe every 8 s, alt-ref frames",
        extension="webm", width=1280, height=720, rate=25, duration=30,
        encode=("-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "5", "-row-mt", "1",
                "-threads", "2", "-tile-columns", "1", "-b:v", "2M", "-g", "200",
                "-keyint_min", "200", "-auto-alt-ref", "1", "-lag-in-frames", "16"),
        cases=(Case(8, "keyframe"), Case(12, "mid-GOP"), Case(15, "before keyframe"),
               Case(29, "near end")),
    ),
    Recipe(
        name="mpeg2-576i",
        description="576i MPEG-2 in MPEG-TS, 60 s, 25 fps interlaced, 16:9, GOP of 12 with 2 B-frames",
        extension="ts", width=720, height=576, rate=25, duration=60,
        encode=("-c:v", "mpeg2video", "-b:v", "6M", "-maxrate", "9M", "-bufsize", "1835k",
                "-g", "12", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1", "-aspect", "16:9",
                "-f", "mpegts"),
        # 25 frames a second against a GOP of 12: second s is frame 25 s,
        # which is s mod 12 frames past a keyframe.
        cases=(Case(12, "keyframe"), Case(6, "mid-GOP"), Case(11, "before keyframe"),
               Case(59, "near end")),
    ),
    # Fields of different moments wherever testsrc2 moves, so the frame on
    # screen is deinterlaced: the cost of that against the same picture woven.
    Recipe(
        name="h264-1080i",
        description="1080i H.264 (MBAFF) in MPEG-TS, 30 s, 25 fps top field first, GOP of 24 with 2 B-frames",
        extension="ts", width=1920, height=1080, rate=25, duration=30,
        encode=("-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                "-flags", "+ilme+ildct", "-g", "24", "-keyint_min", "24", "-sc_threshold", "0",
                "-bf", "2", "-x264-params", "tff=1:b-adapt=0", "-f", "mpegts"),
        # Second s is frame 25 s, which is s mod 24 frames past a keyframe.
        cases=(Case(24, "keyframe"), Case(12, "mid-GOP"), Case(23, "before keyframe"),
               Case(29, "near end")),
        interlace="tff",
    ),
    Recipe(
        name="av1-1080p",
        description="1080p AV1 (SVT-AV1) in Matroska, 20 s, 25 fps, keyframe every 8 s",
        extension="mkv", width=1920, height=1080, rate=25, duration=20,
        encode=("-c:v", "libsvtav1", "-preset", "10", "-crf", "35", "-pix_fmt", "yuv420p",
                "-g", "200"),
        cases=(Case(8, "keyframe"), Case(12, "mid-GOP"), Case(15, "before keyframe"),
               Case(19, "near end")),
    ),
    _hevc_2160p_10bit("hevc-2160p-sdr10", "2160p 10-bit HEVC in MP4, BT.709 SDR, 10 s",
                      "bt709", "colorprim=bt709:transfer=bt709:colormatrix=bt709"),
    _hevc_2160p_10bit("hevc-2160p-hdr10", "2160p HDR10 HEVC in MP4 (PQ, BT.2020, MaxCLL 1000), 10 s",
                      "smpte2084",
                      "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:"
                      "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                      "L(10000000,1):max-cll=1000,400"),
    _hevc_2160p_10bit("hevc-2160p-hlg", "2160p HLG HEVC in MP4 (BT.2020), 10 s", "arib-std-b67",
                      "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"),
    Recipe(
        name="h264-720p-short",
        description="720p H.264 in MP4, 10 s, 25 fps, keyframe every 5 s, 3 B-frames",
        extension="mp4", width=1280, height=720, rate=25, duration=10,
        encode=("-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                "-g", "125", "-keyint_min", "125", "-sc_threshold", "0", "-bf", "3",
                "-x264-params", "b-adapt=0"),
        cases=(Case(0, "keyframe"), Case(5, "keyframe"), Case(2, "mid-GOP"),
               Case(4, "before keyframe"), Case(9, "near end")),
    ),
    _hevc_1080p_hlg_phone_clip(),
)


def _band_height(height):
    return int(height * ROW_HEIGHT_FRACTION) * BAND_ROWS


def ffmpeg_command(recipe, output):
    """The ffmpeg command line that makes the recipe's video at output."""
    band = _band_height(recipe.height)
    blocks = (
        f"color=c=black:size={BITS}x{BAND_ROWS}:rate={recipe.rate}:duration={recipe.duration},"
        "format=gray,"
        f"geq=lum='255*mod(floor(N/pow(2,{BITS - 1}-X))+Y,2)',"
        f"scale={recipe.width}:{band}:flags=neighbor,format=yuv420p"
    )
    picture = f"testsrc2=size={recipe.width}x{recipe.height}:rate={recipe.rate}:duration={recipe.duration}"
    if recipe.interlace:
        picture = (f"testsrc2=size={recipe.width}x{recipe.height}:rate={2 * recipe.rate}"
                   f":duration={recipe.duration},interlace=scan={recipe.interlace}:lowpass=off")
    return [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", picture,
        "-f", "lavfi", "-i", blocks,
        "-filter_complex", f"[0:v][1:v]overlay=0:0:shortest=1,{recipe.grade}",
        *recipe.encode,
        output,
    ]


def cache_dir():
    root = os.environ.get("STILLGRAB_BENCH_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "stillgrab-bench")
    path = os.path.join(root, "videos")
    os.makedirs(path, exist_ok=True)
    return path


def edit_command(recipe, encoded, output):
    """The ffmpeg command line that copies the encoded video from the
    recipe's edit start on, as an edit list."""
    return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-ss", recipe.edit_start, "-i", encoded, "-c", "copy", output]


def cached_path(recipe):
    commands = ffmpeg_command(recipe, "OUT")
    if recipe.edit_start:
        commands += edit_command(recipe, "ENCODED", "OUT")
    key = hashlib.sha256(
        ("\0".join([DRAWING_VERSION] + commands)).encode()).hexdigest()[:10]
    return os.path.join(cache_dir(), f"{recipe.name}-{key}.{recipe.extension}")


def make(recipe, say):
    """The path of the recipe's video, made first if it is not cached."""
    path = cached_path(recipe)
    if os.path.exists(path):
        return path
    partial = os.path.join(os.path.dirname(path), f"partial-{os.getpid()}-{os.path.basename(path)}")
    say(f"making {recipe.name} (once; it is cached in {os.path.dirname(path)})")
    log = path + ".log"
    encoded = partial
    if recipe.edit_start:
        encoded = os.path.join(os.path.dirname(path), f"encoded-{os.path.basename(partial)}")
    steps = [ffmpeg_command(recipe, encoded)]
    if recipe.edit_start:
        steps.append(edit_command(recipe, encoded, partial))
    with open(log, "w") as messages:
        for step in steps:
            done = subprocess.run(step, stdin=subprocess.DEVNULL, stdout=messages,
                                  stderr=messages)
            if done.returncode != 0:
                break
    if encoded != partial and os.path.exists(encoded):
        os.remove(encoded)
    if done.returncode != 0:
        if os.path.exists(partial):
            os.remove(partial)
        raise RuntimeError(f"ffmpeg could not make {recipe.name}; see {log}")
    os.replace(partial, path)
    return path


@dataclasses.dataclass
class StreamIndex:
    """When each frame of the first video stream is shown, from its packets."""
    start: fractions.Fraction          # the file's start time, in seconds
    times: list                        # presentation times of all frames, ascending, seconds
    keyframe_times: list               # presentation times of the keyframes, ascending
    end: fractions.Fraction            # the end of the last frame

    def frame_on_screen(self, seconds):
        """Index (in presentation order) of the frame on screen `seconds`
        after the file's start: the last frame shown at or before it, the
        first frame when the video has not started yet; None at or past the
        end of the last frame."""
        moment = self.start + seconds
        if moment >= self.end:
            return None
        shown = 0
        for index, time in enumerate(self.times):
            if time <= moment:
                shown = index
            else:
                break
        return shown

    def keyframe_before(self, frame):
        """Presentation time of the last keyframe shown at or before the frame."""
        time = self.times[frame]
        before = [k for k in self.keyframe_times if k <= time]
        return before[-1] if before else self.keyframe_times[0]


def _fraction(text):
    return fractions.Fraction(text)


def index(path):
    """Reads the packets of the first video stream (without decoding)."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-of", "json",
         "-show_entries", "format=start_time:stream=time_base:packet=pts,duration,flags", path],
        check=True, capture_output=True, text=True)
    data = json.loads(probe.stdout)
    base = _fraction(data["streams"][0]["time_base"])
    start = _fraction(data["format"]["start_time"])
    frames = []
    for packet in data["packets"]:
        if "pts" not in packet:
            raise RuntimeError(f"{path}: a video packet without a timestamp")
        pts = packet["pts"] * base
        duration = packet.get("duration", 0) * base
        frames.append((pts, duration, "K" in packet.get("flags", "")))
    frames.sort()
    times = [pts for pts, _, _ in frames]
    last_pts, last_duration, _ = frames[-1]
    if last_duration == 0 and len(times) > 1:
        last_duration = times[-1] - times[-2]
    return StreamIndex(start=start, times=times,
                       keyframe_times=[pts for pts, _, key in frames if key],
                       end=last_pts + last_duration)
