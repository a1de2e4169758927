"""Full screen on screens that offer one mode only (as under XWayland, or a monitor without
a 640 x 480 mode): the window then covers the whole screen, and the 640 x 480 picture must
fill it as far as its 4:3 shape allows, centred, with black bars at the sides. F11 back
gives the centred 640 x 480 window with the picture as before. Where the screen does offer
640 x 480, full screen switches to it and the picture fills it unscaled."""
import os
import time
import unittest

from introtest.intro import Intro, assert_ends_on_escape
from introtest.pictures import (BOTTOM_STRIPS, MIDDLE, TOP_STRIPS, Seen, assert_uniform,
                                background_level, drawn, save_png, scaled)
from introtest.process import sleep_until
from introtest.servers import NullSink
from introtest.x import FrameTimes, XServer

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
NO_SERVER = {"PULSE_SERVER": "unix:/nonexistent/intro-no-server", "PULSE_SINK": None}
FADE_DONE = 2.5   # seconds after start: the background's fade is over
SHOWN = 3         # frames drawn after a change of size, before a picture is taken

# Screen size -> where the picture lands in full screen: (x0, y0, x1, y1), right and
# bottom exclusive. 1280 x 720 is 1.5 times 640 x 480 in height: 960 x 720 from x = 160;
# 1920 x 1080 is 2.25 times: 1440 x 1080 from x = 240.
SCREENS = {(1280, 720): (160, 0, 1120, 720), (1920, 1080): (240, 0, 1680, 1080)}


def offered_modes(x):
    """(width, height) of every video mode the X server's RandR resources list."""
    resources = x.connection.screen().root.xrandr_get_screen_resources()
    return [(mode.width, mode.height) for mode in resources.modes]


def add_640x480_mode(x):
    """Offers a 640 x 480 mode (the common 60 Hz timing) on the X server's output, as a
    monitor with that mode would; returns the CRTC that shows the output."""
    root = x.connection.screen().root
    resources = root.xrandr_get_screen_resources()
    timing = dict(id=0, width=640, height=480, dot_clock=25175000, h_sync_start=656,
                  h_sync_end=752, h_total=800, h_skew=0, v_sync_start=490, v_sync_end=492,
                  v_total=525, name_length=7, flags=0)
    mode = root.xrandr_create_mode(timing, "640x480").mode
    x.connection.xrandr_add_output_mode(resources.outputs[0], mode)
    x.connection.sync()
    return resources.crtcs[0]


def crtc_size(x, crtc):
    info = x.connection.xrandr_get_crtc_info(crtc, 0)
    return (info.width, info.height)


def into_full_screen(test, x, window, centred, full):
    """The centred window, then F11: the window at `full`."""
    test.assertEqual(x.wait_geometry(window, centred), centred)
    x.press(window, "F11")
    test.assertEqual(x.wait_geometry(window, full), full)


def back_to_the_window(test, x, window, centred, frames, started, once_back=None):
    """F11 again: the centred window (and then what `once_back` checks, as soon as it is
    there), its picture the background as before."""
    x.press(window, "F11")
    test.assertEqual(x.wait_geometry(window, centred), centred)
    if once_back:
        once_back()
    frames.wait_frames(SHOWN)
    pixels = x.grab_window(window)
    assert_uniform(test, pixels, background_level(frames, started, pixels),
                   "the window after F11 back")


class SingleModeScreen(unittest.TestCase):
    def test_the_screens_offer_their_own_mode_only(self):
        # What the tests below rely on: no 640 x 480 mode to switch to.
        for size in SCREENS:
            with self.subTest(screen=size), XServer(*size) as x:
                self.assertEqual(offered_modes(x), [size])

    def test_picture_is_fitted_and_centred_with_black_bars_and_f11_gives_it_back(self):
        for (width, height), picture in SCREENS.items():
            with self.subTest(screen=(width, height)), XServer(width, height) as x, \
                    Intro(x.name, env=NO_SERVER) as intro:
                started = time.monotonic()
                window = x.wait_window()
                with FrameTimes(x.name, window) as frames:
                    centred = ((width - 640) // 2, (height - 480) // 2, 640, 480)
                    into_full_screen(self, x, window, centred, (0, 0, width, height))
                    sleep_until(started + FADE_DONE)
                    frames.wait_frames(SHOWN)
                    screen = x.grab()
                    save_png(screen, os.path.join(ARTIFACTS, f"fullscreen_{width}x{height}.png"))
                    x0, y0, x1, y1 = picture
                    level = background_level(frames, started, screen[y0:y1, x0:x1])
                    # Exactly the picture's rectangle is white, every pixel around it black.
                    assert_uniform(self, screen[y0:y1, x0:x1], level, "the picture", (x0, y0))
                    assert_uniform(self, screen[:, :x0], 0, "left of the picture")
                    assert_uniform(self, screen[:, x1:], 0, "right of the picture", (x1, 0))
                    assert_uniform(self, screen[:y0], 0, "above the picture")
                    assert_uniform(self, screen[y1:], 0, "below the picture", (0, y1))
                    back_to_the_window(self, x, window, centred, frames, started)
                assert_ends_on_escape(self, x, window, intro)


class ScreenWithA640x480Mode(unittest.TestCase):
    def test_full_screen_switches_the_mode_and_the_picture_fills_it_unscaled(self):
        with XServer(1280, 720) as x:
            crtc = add_640x480_mode(x)
            self.assertEqual(sorted(offered_modes(x)), [(640, 480), (1280, 720)])
            with Intro(x.name, env=NO_SERVER) as intro:
                started = time.monotonic()
                window = x.wait_window()
                with FrameTimes(x.name, window) as frames:
                    centred = (320, 120, 640, 480)
                    into_full_screen(self, x, window, centred, (0, 0, 640, 480))
                    self.assertEqual(crtc_size(x, crtc), (640, 480))
                    sleep_until(started + FADE_DONE)
                    frames.wait_frames(SHOWN)
                    # The monitor shows the root window's top-left 640 x 480: all picture.
                    pixels = x.grab(0, 0, 640, 480)
                    assert_uniform(self, pixels, background_level(frames, started, pixels),
                                   "the 640 x 480 mode's picture")
                    # The screen's own mode is back by the time the window is.
                    back_to_the_window(
                        self, x, window, centred, frames, started,
                        once_back=lambda: self.assertEqual(crtc_size(x, crtc), (1280, 720)))
                assert_ends_on_escape(self, x, window, intro)


class ScenesInFullScreen(unittest.TestCase):
    def test_strips_land_scaled_inside_the_picture_and_in_place_after_f11_back(self):
        # The strips come with order position 1 of the song, about ten seconds in; they
        # run along the top and bottom 64 rows of the picture and leave its middle white.
        width, height = 1280, 720
        picture = SCREENS[(width, height)]
        with NullSink("intro_fullscreen_e2e") as sink, XServer(width, height) as x, \
                Intro(x.name, env={"PULSE_SINK": sink.name}) as intro:
            started = time.monotonic()
            window = x.wait_window()
            with FrameTimes(x.name, window) as frames:
                x.wait_geometry(window, (320, 120, 640, 480))
                x.press(window, "F11")
                self.assertEqual(x.wait_geometry(window, (0, 0, width, height)),
                                 (0, 0, width, height))

                def strips_shown(pixels, area):
                    top, bottom, middle = (drawn(pixels, scaled(box, area))
                                           for box in (TOP_STRIPS, BOTTOM_STRIPS, MIDDLE))
                    top_wanted = area_pixels(TOP_STRIPS, area) // 10
                    bottom_wanted = area_pixels(BOTTOM_STRIPS, area) // 10
                    return Seen(top > top_wanted and bottom > bottom_wanted and middle == 0,
                                f"strips in {area}: pixels drawn at the top {top} (more than "
                                f"{top_wanted} wanted), at the bottom {bottom} (more than "
                                f"{bottom_wanted}), between them {middle} (none wanted)")

                def area_pixels(box, area):
                    x0, y0, x1, y1 = scaled(box, area)
                    return (x1 - x0) * (y1 - y0)

                sleep_until(started + 10.0)
                screen = x.grab()
                deadline = time.monotonic() + 6.0
                while not strips_shown(screen, picture) and time.monotonic() < deadline:
                    time.sleep(0.2)
                    screen = x.grab()
                save_png(screen, os.path.join(ARTIFACTS, "fullscreen_strips_1280x720.png"))
                self.assertTrue(strips_shown(screen, picture))
                x0, _, x1, _ = picture
                # The strips sway, but nothing of them reaches into the bars.
                assert_uniform(self, screen[:, :x0], 0, "the left bar")
                assert_uniform(self, screen[:, x1:], 0, "the right bar", (x1, 0))

                x.press(window, "F11")
                self.assertEqual(x.wait_geometry(window, (320, 120, 640, 480)),
                                 (320, 120, 640, 480))
                frames.wait_frames(SHOWN)
            pixels = x.grab_window(window)
            self.assertTrue(strips_shown(pixels, (0, 0, 640, 480)))
            assert_ends_on_escape(self, x, window, intro)


if __name__ == "__main__":
    unittest.main()
