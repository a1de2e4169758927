"""The program frame as a user meets it: the window, its place, its keys, its exit."""
import time
import unittest

from Xlib import Xutil

from introtest.intro import Intro, assert_ends_on_escape
from introtest.process import wait_until
from introtest.x import TITLE, FrameTimes, XServer


class NoDisplay(unittest.TestCase):
    def test_no_display_ends_with_status_1_and_prints_nothing(self):
        for display in (None, ":97"):  # not set at all; set to a server that is not there
            with self.subTest(display=display), Intro(display) as intro:
                self.assertEqual(intro.wait(), 1)
                self.assertEqual(intro.output(), b"")


class Window(unittest.TestCase):
    def test_window_title_size_and_centring_by_screen_size(self):
        cases = [((1920, 1080), (640, 300)), ((1366, 768), (363, 144)),
                 ((600, 400), (-20, -40))]
        for screen, place in cases:
            with self.subTest(screen=screen), XServer(*screen) as x, Intro(x.name) as intro:
                window = x.wait_window()
                self.assertEqual(x.wait_geometry(window, (*place, 640, 480)),
                                 (*place, 640, 480))
                hints = window.get_wm_normal_hints()
                self.assertTrue(hints.flags & Xutil.PMinSize and hints.flags & Xutil.PMaxSize)
                self.assertEqual((hints.min_width, hints.min_height), (640, 480))
                self.assertEqual((hints.max_width, hints.max_height), (640, 480))
                assert_ends_on_escape(self, x, window, intro)

    def test_exactly_one_window_with_the_title(self):
        with XServer() as x, Intro(x.name) as intro:
            x.wait_window()
            time.sleep(0.5)
            self.assertEqual(len(x.windows_titled(TITLE)), 1)
            intro.kill()


class Keys(unittest.TestCase):
    def setUp(self):
        self.x = self.enterContext(XServer(1920, 1080))

    def test_close_request_ends_with_status_0(self):
        with Intro(self.x.name) as intro:
            window = self.x.wait_window()
            self.x.request_close(window)
            self.assertEqual(intro.wait(), 0)
            self.assertEqual(intro.output(), b"")

    def test_other_keys_change_nothing(self):
        with Intro(self.x.name) as intro:
            window = self.x.wait_window()
            self.x.wait_geometry(window, (640, 300, 640, 480))
            with FrameTimes(self.x.name, window) as frames:
                for key in ("a", "space", "Return", "F1", "F10", "F12", "q", "BackSpace", "Tab"):
                    self.x.press(window, key)
                time.sleep(1.0)
                # The intro reads its events after each frame: two frames after the last
                # key it has seen them all, however slowly it draws.
                frames.wait_frames(2)
            self.assertEqual(self.x.geometry(window), (640, 300, 640, 480))
            assert_ends_on_escape(self, self.x, window, intro)

    def test_command_line_arguments_change_nothing(self):
        with Intro(self.x.name, args=["--help", "-f", "/nonexistent", "F11"]) as intro:
            window = self.x.wait_window()
            self.assertEqual(self.x.wait_geometry(window, (640, 300, 640, 480)),
                             (640, 300, 640, 480))
            assert_ends_on_escape(self, self.x, window, intro)

    def test_f11_twice_gives_back_the_centred_window(self):
        with Intro(self.x.name) as intro:
            window = self.x.wait_window()
            centred = (640, 300, 640, 480)
            self.assertEqual(self.x.wait_geometry(window, centred), centred)
            self.x.press(window, "F11")
            # Full screen on the primary monitor: the window moves to its origin.
            wait_until(lambda: self.x.geometry(window)[:2] == (0, 0), 10.0, step=0.05)
            self.assertEqual(self.x.geometry(window)[:2], (0, 0))
            self.x.press(window, "F11")
            self.assertEqual(self.x.wait_geometry(window, centred), centred)
            assert_ends_on_escape(self, self.x, window, intro)

    def test_holding_f11_toggles_once(self):
        # The X server repeats a held key about every 40 ms; the repeats must be ignored.
        with Intro(self.x.name) as intro:
            window = self.x.wait_window()
            centred = (640, 300, 640, 480)
            self.assertEqual(self.x.wait_geometry(window, centred), centred)
            places = [centred[:2]]

            def note_place():
                place = self.x.geometry(window)[:2]
                if places[-1] != place:
                    places.append(place)

            self.x.hold(window, "F11", 2.0, watch=note_place)
            time.sleep(0.5)
            with FrameTimes(self.x.name, window) as frames:
                frames.wait_frames(2)  # every event of the key seen
            self.assertEqual(self.x.geometry(window)[:2], (0, 0))
            # One move into full screen while the key was held, and no way back.
            self.assertEqual(places, [(640, 300), (0, 0)])
            self.assertEqual(intro.output(), b"")

    def test_escape_in_full_screen_ends_with_status_0(self):
        with Intro(self.x.name) as intro:
            window = self.x.wait_window()
            self.x.wait_geometry(window, (640, 300, 640, 480))
            self.x.press(window, "F11")
            wait_until(lambda: self.x.geometry(window)[:2] == (0, 0), 10.0, step=0.05)
            assert_ends_on_escape(self, self.x, window, intro)


if __name__ == "__main__":
    unittest.main()
