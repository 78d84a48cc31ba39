"""Reading the frame number back from a tool's JPEG (see videos.py)."""

import os
import subprocess

from videos import BAND_ROWS, BITS, ROW_HEIGHT_FRACTION

# The picture is scaled to this size first, whatever size and shape the tool
# wrote it in, so each block is BLOCK x ROW pixels.
WIDTH = 256
HEIGHT = 144
BLOCK = WIDTH // BITS
ROW = int(HEIGHT * ROW_HEIGHT_FRACTION)
# Only the middle of each block is looked at, away from coding artefacts at
# its edges.
MARGIN = 4
# A bit is only read when its block and the one below it differ this much.
MIN_CONTRAST = 48


def _gray_pixels(jpeg):
    done = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", jpeg, "-vf",
         f"scale={WIDTH}:{HEIGHT}:flags=area", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        capture_output=True)
    if done.returncode != 0 or len(done.stdout) != WIDTH * HEIGHT:
        return None
    return done.stdout


def _block_mean(pixels, column, row):
    x0, y0 = column * BLOCK + MARGIN, row * ROW + MARGIN
    x1, y1 = (column + 1) * BLOCK - MARGIN, (row + 1) * ROW - MARGIN
    total = sum(pixels[y * WIDTH + x] for y in range(y0, y1) for x in range(x0, x1))
    return total / ((x1 - x0) * (y1 - y0))


def read(jpeg):
    """The frame number the picture shows; None when there is no picture or
    its blocks cannot be read."""
    if not os.path.exists(jpeg) or os.path.getsize(jpeg) == 0:
        return None
    pixels = _gray_pixels(jpeg)
    if pixels is None:
        return None
    number = 0
    for column in range(BITS):
        bit, complement = _block_mean(pixels, column, 0), _block_mean(pixels, column, 1)
        if abs(bit - complement) < MIN_CONTRAST:
            return None
        number = number * 2 + (1 if bit > complement else 0)
    return number


assert BAND_ROWS == 2  # a row of bits and a row of their complements
