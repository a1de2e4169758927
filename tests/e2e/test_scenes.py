"""The show as a viewer sees it: the real intro on a private X server, playing into a null
sink of the test's own, photographed at the moments the song brings each scene; and the
same intro without a sound server, which only fades to white. The screenshots are kept as
PNGs next to the test's build folder for a person to look at.

The background, the banner and each line of text come to rest only on a frame that falls
inside a short window of time (the background's within 0.4 s, a line's within 60 ms, the
banner's within 38 ms); otherwise they swing on and settle on a later swing. How often
frames come depends on the machine, so the tests read the frames' times from the X
server: where every gap between frames was shorter than the window, the scene must have
settled; where it was not, it may still be swinging."""
import contextlib
import math
import os
import time
import unittest

import numpy

from introtest.intro import Intro
from introtest.pictures import (BACKGROUND_WINDOW, BOTTOM_STRIPS, BOX, JITTER, MIDDLE, PAGE,
                                PAGE_1_ORIGIN, STRIPS_DRAWN, TOP_STRIPS, WHITE, assert_uniform,
                                banner_at_rest, box_shown, drawn, inked, page_line_bands,
                                page_one_at_rest, region, save_png, strips_shown)
from introtest.process import Closing
from introtest.servers import NullSink
from introtest.x import FrameTimes, XServer

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
GRACE = 4.0       # seconds a scene may come late (see Show.picture_when)

# Widths in seconds of the windows in which a frame must fall for a swing to settle (the
# background's is BACKGROUND_WINDOW): the banner's cos(2 t) below -0.99926466, a text
# line's cos(2 t) below -0.9981818.
BANNER_WINDOW = math.acos(0.99926466)
LINE_WINDOW = math.acos(0.9981818)


class Show(Closing):
    """Runs the intro on an X server of its own and takes pictures at scene times; its
    end ends the intro and keeps what it printed in `output`."""

    def __init__(self, env):
        with contextlib.ExitStack() as stack:
            self.x = stack.enter_context(XServer(1920, 1080))
            self.intro = stack.enter_context(Intro(self.x.name, env=env))
            self.started = time.monotonic()  # at most a start-up before the intro's clock zero
            self.window = self.x.wait_window()
            self.frames = stack.enter_context(FrameTimes(self.x.name, self.window))
            self.x.wait_geometry(self.window, (640, 300, 640, 480))
            self.taken = self.started        # when the last picture was taken
            self.ends = stack.pop_all()

    def picture_at(self, seconds, name):
        delay = self.started + seconds - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        pixels = self.x.grab_window(self.window)
        self.taken = time.monotonic()
        save_png(pixels, os.path.join(ARTIFACTS, name + ".png"))
        return pixels

    def settles(self, window, since):
        """(whether every gap between frames from `since` to the last picture was shorter
        than a settle window of `window` seconds, the largest gap)."""
        gap = self.frames.largest_gap(since, self.taken)
        return gap + JITTER < window, gap

    def picture_when(self, seconds, name, ready, grace=GRACE):
        """The first picture from `seconds` on that shows the scene `ready` looks for,
        taken every 0.2 s for at most `grace` seconds; the last one if none does. The song,
        and with it every scene, runs at the pace at which the sound server takes the
        music, which on a loaded machine may fall a little behind the wall clock."""
        pixels = self.picture_at(seconds, name)
        moment = seconds
        while not ready(pixels) and moment < seconds + grace:
            moment += 0.2
            pixels = self.picture_at(moment, name)
        return pixels

    def close(self):
        self.intro.kill()
        self.output = self.intro.output()
        self.ends.close()


def faded_to_white(test, pixels, settled, gap):
    """The background fade's outcome: white where the frames came often enough for it to
    settle; otherwise one grey level over the whole picture (it swings on)."""
    if settled:
        assert_uniform(test, pixels, WHITE, f"the background (every gap between frames was "
                                            f"under {gap * 1000:.0f} ms)")
    else:
        assert_uniform(test, pixels, pixels[0, 0], f"one grey level over the picture (largest "
                                                   f"gap between frames {gap * 1000:.0f} ms)")


class WithMusic(unittest.TestCase):
    def test_scenes_come_in_with_the_song(self):
        with NullSink("intro_scenes_e2e") as sink:
            with Show({"PULSE_SINK": sink.name}) as show:
                first = show.picture_at(3.0, "scenes_03s")
                fade = show.settles(BACKGROUND_WINDOW, show.started + 1.3)
                strips = show.picture_when(10.0, "scenes_10s", strips_shown)
                box = show.picture_when(18.0, "scenes_18s", box_shown)
                box_taken = show.taken
                # The next picture comes from a later frame.
                time.sleep(0.2)
                show.frames.wait_frames(1)
                box_later = show.picture_at(0, "scenes_18s_later")
                page = show.picture_when(
                    27.0, "scenes_27s", lambda p: banner_at_rest(p) and page_one_at_rest(p))
                # The banner and page 1 start together after the box picture.
                banner = show.settles(BANNER_WINDOW, box_taken)
                lines = show.settles(LINE_WINDOW, box_taken)
                self.assertTrue(show.intro.running())
        self.assertEqual(show.output, b"")
        print(f"largest gaps between frames: {fade[1] * 1000:.0f} ms during the fade, "
              f"{banner[1] * 1000:.0f} ms while the banner and page 1 came in", flush=True)

        with self.subTest("3 s: the background has faded to white, nothing else"):
            faded_to_white(self, first, *fade)

        with self.subTest("10 s: strips along both edges, the middle still white"):
            self.assertGreater(drawn(strips, TOP_STRIPS), STRIPS_DRAWN, f"drawn in {TOP_STRIPS}")
            self.assertGreater(drawn(strips, BOTTOM_STRIPS), STRIPS_DRAWN,
                               f"drawn in {BOTTOM_STRIPS}")
            self.assertEqual(drawn(strips, MIDDLE), 0, f"drawn in {MIDDLE}")
            self.assertEqual(drawn(strips, BOX), 0, f"drawn in {BOX}")  # the box comes later

        with self.subTest("18 s: the box on the left, no page yet"):
            for picture, pixels in (("the first", box), ("the later", box_later)):
                self.assertGreater(drawn(pixels, BOX), 300, f"{picture}: drawn in {BOX}")
                self.assertEqual(drawn(pixels, PAGE), 0, f"{picture}: drawn in {PAGE}")
                self.assertGreater(drawn(pixels, BOTTOM_STRIPS), STRIPS_DRAWN,
                                   f"{picture}: drawn in {BOTTOM_STRIPS}")
                self.assertFalse(banner_at_rest(pixels), picture)
            # The box turns: two frames 0.2 s apart do not look alike.
            self.assertFalse(numpy.array_equal(region(box, BOX), region(box_later, BOX)),
                             f"the box did not turn: its region {BOX} is the same 0.2 s later")

        with self.subTest("27 s: the banner at rest, opaque, over the strips"):
            settled, gap = banner
            if settled or banner_at_rest(page):
                # Only the banner's two colours: nothing of the strips shows through.
                self.assertTrue(banner_at_rest(page),
                                f"every gap between frames was under {gap * 1000:.0f} ms")
            # Just left of it the strips go on.
            left_of_banner = (440, 440, 504, 472)
            self.assertGreater(drawn(page, left_of_banner), 0, f"drawn in {left_of_banner}")

        with self.subTest("27 s: page 1 with its lines at rest"):
            x0, y0 = PAGE_1_ORIGIN
            # A rising line is never above its place: nothing above the first line.
            above = (250, 80, 440, int(numpy.ceil(y0 - 19.6 - 0.5)))
            self.assertEqual(drawn(page, above), 0, f"drawn in {above}")
            # The box still turns on the left.
            self.assertGreater(drawn(page, BOX), 300, f"drawn in {BOX}")
            settled, gap = lines
            if settled or page_one_at_rest(page):
                for line, (band, has_text) in enumerate(page_line_bands()):
                    if has_text:
                        self.assertGreater(inked(page, band), 40, f"line {line}: inked in {band}")
                    else:
                        self.assertEqual(drawn(page, band), 0, f"line {line}: drawn in {band}")
                self.assertTrue(page_one_at_rest(page),
                                f"every gap between frames was under {gap * 1000:.0f} ms")
                # The first line starts after five spaces: its first letter at x0 + 50.
                top = page_line_bands()[0][0][1]
                indent = (int(x0), top, int(x0 + 50), top + 20)
                letter = (int(x0 + 50), top, int(x0 + 60), top + 20)
                self.assertEqual(drawn(page, indent), 0, f"drawn in {indent}")
                self.assertGreater(inked(page, letter), 5, f"inked in {letter}")


class WithoutSoundServer(unittest.TestCase):
    def test_screen_fades_to_white_and_stays_white(self):
        with Show({"PULSE_SERVER": "unix:/nonexistent/intro-no-server",
                   "PULSE_SINK": None}) as show:
            early = show.picture_at(3.0, "silent_03s")
            fade = show.settles(BACKGROUND_WINDOW, show.started + 1.3)
            late = show.picture_at(14.0, "silent_14s")
            self.assertTrue(show.intro.running())
        self.assertEqual(show.output, b"")
        faded_to_white(self, early, *fade)
        # Once white, the background stays white; if it is still swinging it has
        # no other picture than one grey level.
        faded_to_white(self, late, *fade)


if __name__ == "__main__":
    unittest.main()
