"""The intro under Wayland compositors with XWayland, as its audience runs it: phoc, the
phone compositor of Phosh, with a portrait 720 x 1440 output at scale 2 (X programs see a
360 x 720 screen), turned a quarter to landscape too, and weston as a desktop session.
Full screen by F11 and by a double tap, the window back after a second toggle, keys typed
through a virtual keyboard that brings its own keymap, the window closed or destroyed by
others, and the music on PipeWire against the offline render. phoc's pictures are its
output read with grim (output pixels: X coordinates times the scale)."""
import os
import struct
import tempfile
import time
import unittest

from introtest.compositors import Phoc, Weston
from introtest.intro import Intro
from introtest.process import sleep_until, wait_until
from introtest.pictures import (BANNER, BOTTOM_STRIPS, BOX, PAGE, TOP_STRIPS, WHITE,
                                assert_uniform, drawn, save_png, scaled)
from introtest.servers import PipeWireServer
from introtest.sound import Recording, assert_music_is_the_render
from introtest.x import XDisplay, XServer
from Xlib import X

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
NO_SERVER = {"PULSE_SERVER": "unix:/nonexistent/intro-no-server", "PULSE_SINK": None}
WAYLAND_OFF = {"WAYLAND_DISPLAY": None}  # the intro is an X11 program: XWayland alone
FADE_DONE = 2.5      # seconds after start: the background's fade is over
ALL_SCENES = 27.0    # seconds after start: page, box, strips and banner all showing
MUSIC_SECONDS = 20   # of recorded music at least, counted from its first sound
SETTLE = 0.5         # seconds for a toggle's frames to reach the output

# A region of the picture and the share of its pixels that must be drawn (not white) in
# the full-screen picture with every scene showing.
SCENE_REGIONS = [("top strips", TOP_STRIPS, 0.10), ("bottom strips", BOTTOM_STRIPS, 0.10),
                 ("box", BOX, 0.01), ("page", PAGE, 0.01), ("banner", BANNER, 0.05)]


def fitted(width, height):
    """Where the 640 x 480 picture lands, fitted and centred, on a width x height screen."""
    if width * 3 <= height * 4:
        h = width * 3 // 4
        return (0, (height - h) // 2, width, (height - h) // 2 + h)
    w = height * 4 // 3
    return ((width - w) // 2, 0, (width - w) // 2 + w, height)


def times(box, scale):
    return tuple(v * scale for v in box)


def assert_bars_black(test, screen, picture, where):
    """Every pixel of `screen` outside the picture's rectangle is black."""
    x0, y0, x1, y1 = picture
    assert_uniform(test, screen[:y0], 0, f"{where}: above the picture")
    assert_uniform(test, screen[y1:], 0, f"{where}: below the picture", (0, y1))
    assert_uniform(test, screen[:, :x0], 0, f"{where}: left of the picture")
    assert_uniform(test, screen[:, x1:], 0, f"{where}: right of the picture", (x1, 0))


def assert_white_picture(test, screen, picture, where):
    """The picture's rectangle shows the white background at its corners (nothing of the
    scenes reaches them): the picture fills exactly that rectangle."""
    x0, y0, x1, y1 = picture
    for name, (x, y) in {"top left": (x0, y0 + 70), "top right": (x1 - 1, y0 + 70),
                         "bottom left": (x0, y1 - 71), "bottom right": (x1 - 1, y1 - 71)}.items():
        test.assertEqual(screen[y, x].tolist(), [WHITE] * 3, f"{where}: {name} at {x},{y}")


def assert_scenes_inside(test, screen, picture, where):
    """With every scene showing: each region drawn on within the picture's rectangle."""
    for name, box, share in SCENE_REGIONS:
        x0, y0, x1, y1 = scaled(box, picture)
        count, wanted = drawn(screen, (x0, y0, x1, y1)), int(share * (x1 - x0) * (y1 - y0))
        test.assertGreater(count, wanted, f"{where}: pixels drawn in the {name} {(x0, y0, x1, y1)}")


def start_intro(x, env):
    intro = Intro(x.name, env={**WAYLAND_OFF, **env})
    return intro, x.wait_window()


class PhoneCompositor(unittest.TestCase):
    """phoc, 720 x 1440 at scale 2: a 360 x 720 X screen."""
    SCALE = 2
    WINDOWED = (-140, 120, 640, 480)   # centred, as on any screen narrower than the window
    FULL = (0, 0, 360, 720)
    PICTURE = fitted(360, 720)         # 360 x 270 from y = 225

    def toggled(self, x, window, toggle, geometry):
        toggle()
        self.assertEqual(x.wait_geometry(window, geometry), geometry)
        time.sleep(SETTLE)

    def test_full_screen_by_key_and_double_tap_the_window_back_and_the_music(self):
        output_picture = times(self.PICTURE, self.SCALE)
        with Phoc() as phoc, XDisplay(phoc.display) as x, \
                PipeWireServer(sink="intro_phoc_e2e") as server, \
                tempfile.TemporaryDirectory(prefix="intro-phoc-") as folder:
            self.assertEqual((x.width, x.height), (360, 720))
            with Recording(server, folder) as recording:
                intro, window = start_intro(x, server.env())
                with intro:
                    started = time.monotonic()
                    self.assertEqual(x.wait_geometry(window, self.WINDOWED), self.WINDOWED)
                    f11 = lambda: x.press(window, "F11")
                    self.toggled(x, window, f11, self.FULL)
                    sleep_until(started + ALL_SCENES)
                    screen = phoc.screenshot()
                    save_png(screen, os.path.join(ARTIFACTS, "phoc_fullscreen_scenes.png"))
                    self.assertEqual(screen.shape, (1440, 720, 3))
                    assert_bars_black(self, screen, output_picture, "F11")
                    assert_scenes_inside(self, screen, output_picture, "F11")

                    # Back: the window as before, its middle 360 columns seen at 2x.
                    self.toggled(x, window, f11, self.WINDOWED)
                    screen = phoc.screenshot()
                    save_png(screen, os.path.join(ARTIFACTS, "phoc_window_back.png"))
                    # The window's rows, 120-600 in X pixels, are 240-1200 of the output;
                    # phoc's grey frame takes 32 output rows on either side.
                    assert_uniform(self, screen[:240 - 32], 0, "above the window")
                    assert_uniform(self, screen[1200 + 32:], 0, "below the window",
                                   (0, 1200 + 32))
                    for name, rows in [("top", (240, 240 + 128)), ("bottom", (1200 - 128, 1200))]:
                        self.assertGreater(drawn(screen, (0, rows[0], 720, rows[1])),
                                           720 * 128 // 10, f"the {name} strips of the window back")

                    # A double tap on the picture toggles, both ways.
                    tap = lambda: (x.click(window, 320, 240), time.sleep(0.1),
                                   x.click(window, 320, 240))
                    self.toggled(x, window, tap, self.FULL)
                    screen = phoc.screenshot()
                    save_png(screen, os.path.join(ARTIFACTS, "phoc_fullscreen_tap.png"))
                    assert_bars_black(self, screen, output_picture, "double tap")
                    assert_scenes_inside(self, screen, output_picture, "double tap")
                    tap_full = lambda: (x.click(window, 180, 360), time.sleep(0.1),
                                        x.click(window, 180, 360))
                    self.toggled(x, window, tap_full, self.WINDOWED)

                    # Single taps, other buttons and drags leave the window as it is.
                    for name, presses in [
                            ("two taps 0.6 s apart", lambda: (x.click(window, 320, 240),
                                                              time.sleep(0.6),
                                                              x.click(window, 320, 240))),
                            ("a double click of the right button",
                             lambda: (x.click(window, 320, 240, button=3), time.sleep(0.1),
                                      x.click(window, 320, 240, button=3))),
                            ("a drag, then a tap where it ended",
                             lambda: (x.click(window, 200, 240, to=(320, 240)),
                                      time.sleep(0.1), x.click(window, 320, 240)))]:
                        with self.subTest(presses=name):
                            presses()
                            time.sleep(1.0)
                            self.assertEqual(x.geometry(window), self.WINDOWED)
                    recorded = recording.stop()
                    self.keys_of_virtual_keyboards(phoc, x, window, intro)
            offset, matched = assert_music_is_the_render(self, recorded, folder,
                                                         MUSIC_SECONDS)
            print(f"phoc, PipeWire: aligned at render frame {offset}; {matched} frames "
                  f"match", flush=True)

    def keys_of_virtual_keyboards(self, phoc, x, window, intro):
        """Keys typed through wtype, each run a keyboard with a keymap of its own that puts
        its keys from keycode 9 on (Escape's keycode in the usual keymap): letters leave
        the intro running, F11 toggles, Escape ends it with status 0 and nothing printed."""
        for step, args, geometry in [("a letter", ("q",), self.WINDOWED),
                                     ("F11", ("-k", "F11"), self.FULL),
                                     ("another letter", ("a",), self.FULL),
                                     ("F11 again", ("-k", "F11"), self.WINDOWED)]:
            phoc.type(*args)
            self.assertEqual(x.wait_geometry(window, geometry), geometry, step)
            time.sleep(0.5)
            self.assertTrue(intro.running(), f"{step} ended the intro")
        phoc.type("-k", "Escape")
        self.assertEqual(intro.wait(), 0)
        self.assertEqual(intro.output(), b"")

    def test_keys_of_a_virtual_keyboard_whose_keymap_came_before_the_intro(self):
        with Phoc() as phoc, XDisplay(phoc.display) as x:
            # A first intro takes a letter (the keymap switched) and is closed without a
            # key, so that the keymap is wtype's when the second one starts.
            intro, window = start_intro(x, NO_SERVER)
            with intro:
                self.assertEqual(x.wait_geometry(window, self.WINDOWED), self.WINDOWED)
                phoc.type("q")
                time.sleep(0.5)
                self.assertTrue(intro.running(), "a typed letter ended the intro")
                x.request_close(window)
                self.assertEqual(intro.wait(), 0)
            intro, window = start_intro(x, NO_SERVER)
            with intro:
                self.assertEqual(x.wait_geometry(window, self.WINDOWED), self.WINDOWED)
                self.keys_of_virtual_keyboards(phoc, x, window, intro)

    def test_closed_as_the_compositor_closes_it_or_destroyed_by_another_client(self):
        # (what is done to the window, the status wanted)
        cases = [("WM_DELETE_WINDOW", lambda x, w: x.request_close(w), 0),
                 ("XDestroyWindow", lambda x, w: (w.destroy(), x.connection.sync()), 1)]
        for name, action, status in cases:
            with self.subTest(by=name), Phoc() as phoc, XDisplay(phoc.display) as x:
                intro, window = start_intro(x, NO_SERVER)
                with intro:
                    time.sleep(1.0)
                    action(x, window)
                    self.assertEqual(intro.wait(), status)
                    self.assertEqual(intro.output(), b"")


class TurnedPhoneCompositor(unittest.TestCase):
    """phoc with the portrait output turned a quarter: a 720 x 360 X screen."""

    def test_full_screen_is_480_by_360_between_two_bars(self):
        picture = fitted(720, 360)   # 480 x 360 from x = 120
        with Phoc(rotate=90) as phoc, XDisplay(phoc.display) as x:
            self.assertEqual((x.width, x.height), (720, 360))
            intro, window = start_intro(x, NO_SERVER)
            with intro:
                started = time.monotonic()
                centred = (40, -60, 640, 480)
                self.assertEqual(x.wait_geometry(window, centred), centred)
                x.press(window, "F11")
                self.assertEqual(x.wait_geometry(window, (0, 0, 720, 360)), (0, 0, 720, 360))
                sleep_until(started + FADE_DONE)
                time.sleep(SETTLE)
                screen = phoc.screenshot()
                save_png(screen, os.path.join(ARTIFACTS, "phoc_turned_fullscreen.png"))
                self.assertEqual(screen.shape, (720, 1440, 3))
                assert_bars_black(self, screen, times(picture, 2), "turned")
                assert_white_picture(self, screen, times(picture, 2), "turned")
                x.press(window, "F11")
                self.assertEqual(x.wait_geometry(window, centred), centred)
                x.press(window, "Escape")
                self.assertEqual(intro.wait(), 0)
                self.assertEqual(intro.output(), b"")


class DesktopCompositor(unittest.TestCase):
    """weston, headless, 1280 x 720: the window placed by weston, full screen 960 x 720
    from x = 160. weston's headless seat has neither keyboard nor pointer: the keys are sent
    to the window as events of another client, and the double tap is tried on phoc only
    (XWayland ends on a pointer press there)."""

    def test_f11_both_ways_and_the_music(self):
        picture = fitted(1280, 720)
        with Weston() as weston, XDisplay(weston.display) as x, \
                PipeWireServer(sink="intro_weston_e2e") as server, \
                tempfile.TemporaryDirectory(prefix="intro-weston-") as folder:
            with Recording(server, folder) as recording:
                intro, window = start_intro(x, server.env())
                with intro:
                    started = time.monotonic()
                    time.sleep(1.0)   # weston places the window where it likes
                    placed = x.geometry(window)
                    self.assertEqual(placed[2:], (640, 480))
                    x.send_key(window, "F11")
                    self.assertEqual(x.wait_geometry(window, (0, 0, 1280, 720)),
                                     (0, 0, 1280, 720))
                    sleep_until(started + ALL_SCENES)
                    pixels = x.grab_contents(window)
                    save_png(pixels, os.path.join(ARTIFACTS, "weston_fullscreen_scenes.png"))
                    assert_bars_black(self, pixels, picture, "weston F11")
                    assert_scenes_inside(self, pixels, picture, "weston F11")
                    x.send_key(window, "F11")
                    # Back to 640 x 480 wherever weston puts its frame again.
                    self.assertTrue(wait_until(lambda: x.geometry(window)[2:] == (640, 480),
                                               10.0), f"the window back: {x.geometry(window)}")
                    recorded = recording.stop()
                    x.send_key(window, "Escape")
                    self.assertEqual(intro.wait(), 0)
                    self.assertEqual(intro.output(), b"")
            offset, matched = assert_music_is_the_render(self, recorded, folder,
                                                         MUSIC_SECONDS)
            print(f"weston, PipeWire: aligned at render frame {offset}; {matched} frames "
                  f"match", flush=True)


class WindowDestroyedOnAnXServer(unittest.TestCase):
    def test_ends_with_status_1_and_nothing_printed(self):
        with XServer(1280, 720) as x, Intro(x.name, env=NO_SERVER) as intro:
            window = x.wait_window()
            time.sleep(1.0)
            window.destroy()
            x.connection.sync()
            self.assertEqual(intro.wait(), 1)
            self.assertEqual(intro.output(), b"")


def publish_double_click_time(x, msec):
    """Publishes the XSETTINGS setting Net/DoubleClickTime as a desktop's settings daemon
    does: a window of this connection owns _XSETTINGS_S0 and holds the settings."""
    owner = x.connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    name = b"Net/DoubleClickTime"
    data = (struct.pack("<B3xII", 0, 1, 1) + struct.pack("<BxH", 0, len(name)) + name
            + b"\0" * (-len(name) % 4) + struct.pack("<Ii", 1, msec))
    settings = x.connection.intern_atom("_XSETTINGS_SETTINGS")
    owner.change_property(settings, settings, 8, data)
    owner.set_selection_owner(x.connection.intern_atom("_XSETTINGS_S0"), X.CurrentTime)
    x.connection.sync()
    return owner


class DesktopDoubleClickTime(unittest.TestCase):
    def test_two_clicks_count_as_one_double_click_within_the_desktops_time(self):
        # (the desktop's double-click time in ms, or None; whether clicks 0.7 s apart toggle)
        for msec, toggles in [(None, False), (1000, True), (500, False)]:
            with self.subTest(double_click_time=msec), XServer(1280, 720) as x:
                if msec is not None:
                    publish_double_click_time(x, msec)
                with Intro(x.name, env=NO_SERVER) as intro:
                    window = x.wait_window()
                    centred = (320, 120, 640, 480)
                    self.assertEqual(x.wait_geometry(window, centred), centred)
                    x.click(window, 320, 240)
                    time.sleep(0.7)
                    x.click(window, 320, 240)
                    wanted = (0, 0, 1280, 720) if toggles else centred
                    time.sleep(1.0)
                    self.assertEqual(x.wait_geometry(window, wanted), wanted)
                    x.press(window, "Escape")
                    self.assertEqual(intro.wait(), 0)
                    self.assertEqual(intro.output(), b"")


if __name__ == "__main__":
    unittest.main()
