"""The intro's 640 x 480 picture as the tests look at it: its regions, what each scene
looks like there, the assertions that say where and what they found, and PNG files for a
person to look at.

A look at a picture (strips_shown, box_shown, banner_at_rest, page_one_at_rest) gives a
Seen: true when the picture shows what was looked for, and written out as what was found,
so that a failing assertTrue or assertFalse names the counts it saw."""
import math
import struct
import time
import zlib

import numpy

WHITE = 255
NOT_WHITE = 250   # below this in any channel: something is drawn there
INK = 96          # at most this bright in all three channels: glyph ink

# Regions of the 640 x 480 picture, (x0, y0, x1, y1), right and bottom exclusive.
TOP_STRIPS = (0, 0, 640, 64)
BOTTOM_STRIPS = (0, 416, 640, 480)
MIDDLE = (0, 80, 640, 400)           # between the strips
BOX = (60, 110, 200, 370)            # around the turning box, centred near x = 128
PAGE = (250, 100, 440, 400)          # the text, right of the box
BANNER = (504, 440, 632, 472)        # the banner at rest
PAGE_1_ORIGIN = (255.2, 172.5)
STRIPS_DRAWN = 640 * 48 // 10        # pixels drawn in each strips region, more than this

# The background fades in as sin(t) and settles on the first frame on which that exceeds
# 0.98, which it does for this many seconds of every turn; where no frame falls inside,
# it swings on through grey. A frame's scene time is read before it is drawn and its
# picture reaches the X server after: the gaps between pictures stand for the gaps
# between scene times up to JITTER seconds.
BACKGROUND_WINDOW = math.pi - 2 * math.asin(0.98)
JITTER = 0.010


class Seen:
    """What a look at a picture found: true when it is what was looked for; its text (also
    its repr, which unittest prints for a failing assertTrue) says what was found."""

    def __init__(self, found, text):
        self.found, self.text = bool(found), text

    def __bool__(self):
        return self.found

    def __repr__(self):
        return self.text

    __str__ = __repr__


def scaled(box, picture):
    """A region of the 640 x 480 picture, (x0, y0, x1, y1), where it lands in `picture`."""
    px0, py0, px1, py1 = picture
    sx, sy = (px1 - px0) / 640, (py1 - py0) / 480
    x0, y0, x1, y1 = box
    return (px0 + int(x0 * sx), py0 + int(y0 * sy), px0 + int(x1 * sx), py0 + int(y1 * sy))


def region(pixels, box):
    """The pixels of an (x0, y0, x1, y1) box of a grabbed picture, as ints."""
    x0, y0, x1, y1 = box
    return pixels[y0:y1, x0:x1].astype(int)


def drawn(pixels, box):
    """Number of pixels in the region that are not white."""
    return int((region(pixels, box) < NOT_WHITE).any(axis=2).sum())


def inked(pixels, box):
    return int((region(pixels, box) <= INK).all(axis=2).sum())


def strips_shown(pixels):
    """The strips along both edges on the white background (not the black of the start)."""
    top, bottom, middle = (drawn(pixels, box) for box in (TOP_STRIPS, BOTTOM_STRIPS, MIDDLE))
    return Seen(top > STRIPS_DRAWN and bottom > STRIPS_DRAWN and middle == 0,
                f"strips: pixels drawn in the top strips {TOP_STRIPS} {top}, in the bottom "
                f"strips {BOTTOM_STRIPS} {bottom} (more than {STRIPS_DRAWN} wanted in each), "
                f"between them {MIDDLE} {middle} (none wanted)")


def box_shown(pixels):
    box, page = drawn(pixels, BOX), drawn(pixels, PAGE)
    return Seen(box > 300 and page == 0,
                f"box: pixels drawn around the box {BOX} {box} (more than 300 wanted), where "
                f"the page goes {PAGE} {page} (none wanted)")


def banner_at_rest(pixels):
    banner = region(pixels, BANNER)
    black = (banner == 0).all(axis=2)
    white = (banner == WHITE).all(axis=2)
    other = int((~(black | white)).sum())
    return Seen(other == 0 and black.sum() > 100 and white.sum() > 100,
                f"banner at rest: in {BANNER} {int(black.sum())} black and "
                f"{int(white.sum())} white pixels (more than 100 of each wanted), {other} of "
                f"other colours (none wanted)")


def page_line_bands():
    """(band, holds text) for the seven lines of page 1 at rest: line n has its glyph
    tops at y0 + 20 n - 19.6; lines 3 and 4 are empty."""
    x0, y0 = PAGE_1_ORIGIN
    bands = []
    for line, has_text in enumerate([True, True, True, False, False, True, True]):
        top = int(numpy.ceil(y0 + 20 * line - 19.6 - 0.5))
        bands.append(((int(x0), top, 440, top + 20), has_text))
    return bands


def page_one_at_rest(pixels):
    x0, y0 = PAGE_1_ORIGIN
    above = int(numpy.ceil(y0 - 19.6 - 0.5))
    below = above + 7 * 20
    inks = [inked(pixels, band) for band, _ in page_line_bands()]
    wanted = [text for _, text in page_line_bands()]
    over, under = drawn(pixels, (250, 80, 440, above)), drawn(pixels, (250, below, 440, 400))
    return Seen(all((ink > 40) == text for ink, text in zip(inks, wanted))
                and over == 0 and under == 0,
                f"page 1 at rest: inked pixels of lines 0-6 {inks} (more than 40 wanted in "
                f"lines {[n for n, text in enumerate(wanted) if text]}, at most 40 in the "
                f"others), pixels drawn above the page {over} and below it {under} (none "
                f"wanted)")


def background_level(frames, started, pixels):
    """What the picture's background must be once the fade is over: white where every
    gap between frames (a FrameTimes) from the intro's start until now was shorter than
    the fade's window, otherwise whatever grey level the picture shows at its top-left
    corner."""
    settled = frames.largest_gap(started + 1.3, time.monotonic()) + JITTER < BACKGROUND_WINDOW
    return WHITE if settled else int(pixels[0, 0, 0])


def assert_uniform(test, pixels, level, where, origin=(0, 0)):
    """Asserts that every pixel of an (height, width, 3) array has all three channels at
    `level`; a failure names how many do not and the first of them, at its place on the
    picture or screen (`origin` is where the array's top-left pixel is)."""
    wrong = numpy.argwhere((pixels != level).any(axis=2))
    if len(wrong):
        y, x = (int(v) for v in wrong[0])
        test.fail(f"{where}: {len(wrong)} of {pixels.shape[0] * pixels.shape[1]} pixels are "
                  f"not {level}; the first at x={x + origin[0]}, y={y + origin[1]} is "
                  f"{pixels[y, x].tolist()}")


def assert_same_pictures(test, pictures, expected, where):
    """Asserts that two pictures are the same size and equal pixel for pixel; a failure
    names how many pixels differ and the first of them."""
    test.assertEqual(pictures.shape, expected.shape, f"{where}: sizes differ")
    wrong = numpy.argwhere((pictures != expected).any(axis=2))
    if len(wrong):
        y, x = (int(v) for v in wrong[0])
        test.fail(f"{where}: {len(wrong)} pixels differ; the first at x={x}, y={y} is "
                  f"{pictures[y, x].tolist()}, expected {expected[y, x].tolist()}")


def save_png(pixels, path):
    """Writes an RGB array as a PNG (for a person to look at), without extra modules."""
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[row].astype(numpy.uint8).tobytes() for row in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))
