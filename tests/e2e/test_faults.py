"""Faults a user's machine throws at the intro, met as the user meets them: the real binary,
each run on an X server and a sound server of its own. The sound server dies while the
music plays; a server refuses the stream; a server takes the connection and never answers;
full screen is switched on and off while the music plays; the X server goes away."""
import contextlib
import math
import os
import statistics
import tempfile
import time
import unittest

import numpy

from introtest.intro import Intro, assert_ends_on_escape, thread_cpu_seconds
from introtest.pictures import assert_uniform, save_png, strips_shown
from introtest.process import wait_until
from introtest.servers import PulseServer, SilentServer
from introtest.sound import assert_music_is_the_render, recorded_run
from introtest.x import FrameTimes, XServer

WHITE = 255
CENTRED = (640, 300, 640, 480)      # the window on a 1920 x 1080 screen
ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
NO_SERVER = "unix:/nonexistent/intro-no-server"

# With Mesa's software rasteriser, its worker threads would count among the threads other
# than the drawing thread below. Rasterising on the drawing thread (LP_NUM_THREADS=0)
# leaves those to the program's own: after the kill, only an idle audio thread.
ONE_RASTER_THREAD = {"LP_NUM_THREADS": "0"}
# CPU time is judged per frame drawn and as a share of the drawing thread's own, never per
# second: how many cores a process gets depends on the machine and on what else runs on
# it, but a frame of the same scenes costs about the same on either side of the kill, and a
# thread that spins takes at least as much as the drawing thread (both always want a core;
# the drawing thread also waits for the X server), however the cores are shared.
# "About the same" is loose: the frame loop is paced only by the X server, and a frame
# costs more CPU when Xvfb takes frames more slowly. One intro on an idle machine, the same
# scene throughout, measured 0.60 to 0.82 ms of CPU per frame from one second to the next
# (the dearer seconds the ones with fewer frames), and in one test run a 3 s span came out
# 37 % over the one before it. So each span is three seconds measured one by one and judged
# by their median, and the bound is twice the cost before the kill: what a spinning drawing
# thread (a retry loop, a wait that polls) adds to every frame is caught once it is as much
# again as the frame itself, 1 to 2 ms of the strips here (3 ms of spinning per frame
# failed the check, 1.5 ms passed it); less is within the noise.
SECONDS_MEASURED = 3      # one-second parts of each span, before the kill and after it
PER_FRAME_FACTOR = 2.0    # median CPU per frame after the kill: at most twice that before it
OTHER_THREADS = 0.05      # all threads but the drawing thread: at most 5 % of its CPU time


class Usage:
    """What one intro used over a span: CPU seconds of its drawing thread (the main
    thread, whose id is the process's) and of all its other threads together, the frames
    the X server got from it (a FrameTimes' count of buffer swaps), and the CPU seconds per
    frame of each second of the span."""

    def __init__(self, drawing, others, frames, per_second):
        self.drawing, self.others, self.frames = drawing, others, frames
        self.per_second = per_second

    def per_frame(self):
        """The median of the span's seconds' CPU per frame (a second without a frame
        counts as infinitely dear)."""
        return statistics.median(self.per_second)

    def __str__(self):
        costs = ", ".join(f"{1000 * cost:.2f}" for cost in self.per_second)
        return (f"drawing thread {self.drawing:.3f} s, other threads {self.others:.3f} s, "
                f"{self.frames} frames; ms per frame by second {costs}")


def usage(runs, seconds):
    """A Usage for each (intro, frames) of runs, all over the same `seconds` (one-second
    parts) from now."""
    def snapshot():
        return [(thread_cpu_seconds(intro.process.pid), frames.swaps())
                for intro, frames in runs]

    def used(intro, start, end):
        spent = {tid: cpu - start.get(tid, 0.0) for tid, cpu in end.items()}
        return spent.pop(intro.process.pid, 0.0), sum(spent.values())

    moments = [snapshot()]
    for _ in range(seconds):
        time.sleep(1.0)
        moments.append(snapshot())
    found = []
    for index, (intro, _) in enumerate(runs):
        taken = [moment[index] for moment in moments]
        per_second = []
        for (start, count), (end, end_count) in zip(taken, taken[1:]):
            drawing, others = used(intro, start, end)
            frames = end_count - count
            per_second.append((drawing + others) / frames if frames else math.inf)
        drawing, others = used(intro, taken[0][0], taken[-1][0])
        found.append(Usage(drawing, others, taken[-1][1] - taken[0][1], per_second))
    return found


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
                runs = [(intro, self.enterContext(FrameTimes(x.name, window))),
                        (alone, self.enterContext(FrameTimes(x_alone.name, window_alone)))]
                # The strips come with the song's second order position, about 8 s in.
                seen = []
                self.assertTrue(
                    wait_until(lambda: seen.append(strips_shown(x.grab_window(window)))
                               or seen[-1], 40.0),
                    f"the music never brought the strips; last seen: {seen[-1]}")
                # The same scenes on either side of the kill: the strips, as the song stops
                # with the server (the box, due at the third position about 15 s in, comes
                # after the span before the kill, which ends about 13 s in). The first
                # second after the strips appear was seen to cost more per frame (2 to 3 ms
                # against 1 to 2): it is left out.
                time.sleep(1.0)
                before = usage(runs, SECONDS_MEASURED)
                server.kill()
                time.sleep(1.0)  # for the intro to notice that its server has gone

                pictures = x.grab_window(window)
                time.sleep(0.3)
                later = x.grab_window(window)
                # |sin| of two phases cannot repeat for both at once 0.3 s apart: the strips
                # are still drawn, and they still sway.
                save_png(pictures, os.path.join(ARTIFACTS, "faults_killed_before.png"))
                save_png(later, os.path.join(ARTIFACTS, "faults_killed_after.png"))
                self.assertTrue(strips_shown(later))
                self.assertFalse(numpy.array_equal(pictures, later),
                                 "the picture stopped changing after the server was killed")

                after = usage(runs, SECONDS_MEASURED)
                # The intro without a sound server has no audio thread: the same checks
                # show that its drawing alone does not spin either.
                for name, was, now in [("after its server was killed", before[0], after[0]),
                                       ("without a sound server", before[1], after[1])]:
                    with self.subTest(name):
                        print(f"{name}: {SECONDS_MEASURED} s before the kill: {was}; "
                              f"{SECONDS_MEASURED} s from 1.3 s after it: {now}", flush=True)
                        self.assertGreater(was.frames, 0, "no frame before the kill")
                        self.assertGreater(now.frames, 0, "no frame after the kill")
                        # (a median over seconds without a frame would make any cost pass)
                        self.assertTrue(math.isfinite(was.per_frame()),
                                        "most seconds before the kill without a frame")
                        self.assertLessEqual(now.per_frame(), was.per_frame() * PER_FRAME_FACTOR,
                                             "median CPU time per frame")
                        self.assertLessEqual(now.others, now.drawing * OTHER_THREADS,
                                             "CPU time of the threads other than the drawing "
                                             "thread")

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
                tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, XServer() as x:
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
