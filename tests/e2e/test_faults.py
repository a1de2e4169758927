"""Faults a user's machine throws at the intro, met as the user meets them: the real binary,
each run on an X server and a sound server of its own. The sound server dies while the
music plays; a server refuses the stream; a server takes the connection and never answers;
full screen is switched on and off while the music plays; the X server goes away."""
import contextlib
import os
import tempfile
import time
import unittest

import numpy

from introtest.intro import Intro, assert_ends_on_escape, thread_cpu_seconds
from introtest.pictures import assert_uniform, save_png, strips_shown
from introtest.process import wait_until
from introtest.servers import PulseServer, SilentServer
from introtest.sound import assert_music_is_the_render, recorded_run
from introtest.x import XServer

WHITE = 255
CENTRED = (640, 300, 640, 480)      # the window on a 1920 x 1080 screen
ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
NO_SERVER = "unix:/nonexistent/intro-no-server"

# With Mesa's software rasteriser, how much CPU the rasteriser's worker threads take
# follows the picture, and the two runs compared below show different pictures (one has
# the strips, the other only the white background). Rasterising on the drawing thread
# (LP_NUM_THREADS=0) bounds the drawing of either run by the one core of its unthrottled
# frame loop, so an audio thread that spun would stand out by a whole core.
ONE_RASTER_THREAD = {"LP_NUM_THREADS": "0"}
CPU_SPAN = 5.0        # seconds over which the CPU time is measured
CPU_FACTOR = 1.25     # the killed-server run may use 25 % more than drawing alone ...
CPU_EXTRA = 0.2       # ... and 0.2 core on top: its picture is the heavier one
OTHER_THREADS = 0.05  # cores that all threads but the drawing thread may use together


class KilledServer(unittest.TestCase):
    def test_keeps_drawing_without_spinning_after_the_server_is_killed(self):
        with PulseServer(sink="intro_faults_killed") as server, \
                XServer() as x, XServer() as x_alone:
            with Intro(x.name, env=dict(server.env(), **ONE_RASTER_THREAD)) as intro, \
                    Intro(x_alone.name, env=dict(ONE_RASTER_THREAD, PULSE_SERVER=NO_SERVER,
                                                 PULSE_SINK=None)) as alone:
                window = x.wait_window()
                window_alone = x_alone.wait_window()
                x.wait_geometry(window, CENTRED)
                # The strips come with the song's second order position, about 10 s in.
                seen = []
                self.assertTrue(
                    wait_until(lambda: seen.append(strips_shown(x.grab_window(window)))
                               or seen[-1], 40.0),
                    f"the music never brought the strips; last seen: {seen[-1]}")
                server.kill()
                time.sleep(1.0)  # for the intro to notice that its server has gone

                before = x.grab_window(window)
                time.sleep(0.3)
                after = x.grab_window(window)
                # |sin| of two phases cannot repeat for both at once 0.3 s apart: the strips
                # are still drawn, and they still sway.
                save_png(before, os.path.join(ARTIFACTS, "faults_killed_before.png"))
                save_png(after, os.path.join(ARTIFACTS, "faults_killed_after.png"))
                self.assertTrue(strips_shown(after))
                self.assertFalse(numpy.array_equal(before, after),
                                 "the picture stopped changing after the server was killed")

                threads_start = thread_cpu_seconds(intro.process.pid)
                start, start_alone = intro.cpu_seconds(), alone.cpu_seconds()
                time.sleep(CPU_SPAN)
                used = (intro.cpu_seconds() - start) / CPU_SPAN
                used_alone = (alone.cpu_seconds() - start_alone) / CPU_SPAN
                threads_end = thread_cpu_seconds(intro.process.pid)
                others = sum(seconds - threads_start.get(tid, 0.0)
                             for tid, seconds in threads_end.items()
                             if tid != intro.process.pid) / CPU_SPAN
                print(f"CPU over {CPU_SPAN:.0f} s after the kill: {used:.3f} cores; drawing "
                      f"alone {used_alone:.3f} cores; threads other than the drawing thread "
                      f"{others:.3f} cores", flush=True)
                self.assertLessEqual(used, used_alone * CPU_FACTOR + CPU_EXTRA)
                self.assertLessEqual(others, OTHER_THREADS)

                assert_ends_on_escape(self, x, window, intro)
                assert_ends_on_escape(self, x_alone, window_alone, alone)


class UnhelpfulServer(unittest.TestCase):
    def test_runs_silently_fades_to_white_and_ends_with_status_0(self):
        cases = [("refuses the stream", lambda: PulseServer(with_sink=False)),
                 ("never answers", SilentServer)]
        for name, make_server in cases:
            with self.subTest(name), make_server() as server, XServer() as x:
                started = time.monotonic()
                with Intro(x.name, env=dict(server.env(), PULSE_SINK=None)) as intro:
                    window = x.wait_window(timeout=5.0)
                    # The background takes about 1.6 s to fade in once the frame loop
                    # runs; the sound server may hold start-up for a couple of seconds.
                    time.sleep(max(0.0, started + 6.0 - time.monotonic()))
                    early = x.grab_window(window)
                    time.sleep(max(0.0, started + 12.0 - time.monotonic()))
                    late = x.grab_window(window)
                    assert_ends_on_escape(self, x, window, intro, timeout=10.0)
                assert_uniform(self, early, WHITE, "6 s after the start")
                assert_uniform(self, late, WHITE, "12 s after the start")


class FullScreenWhilePlaying(unittest.TestCase):
    def test_toggles_keep_the_music_exact_and_escape_ends_full_screen(self):
        music_seconds = 12
        with PulseServer(sink="intro_faults_f11") as server, \
                tempfile.TemporaryDirectory() as folder, XServer() as x:
            with recorded_run(server, x, folder) as (recording, intro, window):
                self.assertEqual(x.wait_geometry(window, CENTRED), CENTRED)
                recording.wait_music(1, 60.0)
                for toggle in range(3):  # into full screen, back, and in again
                    time.sleep(1.5)
                    x.press(window, "F11")
                    place = (0, 0) if toggle % 2 == 0 else CENTRED[:2]
                    self.assertTrue(
                        wait_until(lambda: x.geometry(window)[:2] == place, 10.0),
                        f"toggle {toggle + 1} did not reach {place}")
                time.sleep(1.5)
                recording.wait_music(music_seconds, 120.0)
                recorded = recording.stop()
                self.assertEqual(x.geometry(window)[:2], (0, 0))
                assert_ends_on_escape(self, x, window, intro)

            _, matched = assert_music_is_the_render(self, recorded, folder, music_seconds)
            print(f"{matched} frames through three toggles match the render", flush=True)


class DisplayLost(unittest.TestCase):
    def test_ends_with_status_1_and_prints_nothing(self):
        cases = [("without a sound server", contextlib.nullcontext),
                 ("while the music plays", lambda: PulseServer(sink="intro_faults_x_lost"))]
        for name, make_server in cases:
            with self.subTest(name), XServer() as x, make_server() as server:
                env = server.env() if server else {"PULSE_SERVER": NO_SERVER,
                                                   "PULSE_SINK": None}
                with Intro(x.name, env=env) as intro:
                    x.wait_window()
                    time.sleep(2.0)  # well into the frame loop
                    self.assertTrue(intro.running())
                    x.process.kill()  # the X server ends at once, as in a crash
                    x.process.wait()
                    self.assertEqual(intro.wait(timeout=10.0), 1)
                    self.assertEqual(intro.output(), b"")


if __name__ == "__main__":
    unittest.main()
