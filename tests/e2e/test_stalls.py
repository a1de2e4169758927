"""Stalls, as a user's machine makes them: the intro, or its sound server, stopped for a
while (SIGSTOP, as Ctrl-Z, a debugger or a paused virtual machine do) and then continued.
Each case records the sink's monitor from before the intro starts and checks that the
music is the song in two runs: from its frame 0 up to where it stopped, then, after a gap
of silence that ends within a second of the continue, on from exactly that frame, frame
for frame, with nothing missing or repeated. The intro stopped across the strips' cue
still brings the strips once the song passes it."""
import os
import signal
import tempfile
import time
import unittest

import numpy

from introtest.intro import assert_ends_on_escape
from introtest.pictures import save_png, strips_shown
from introtest.servers import PipeWireServer, PulseServer
from introtest.sound import RATE, assert_same_frames, first_sound, recorded_run, render
from introtest.x import XServer

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
# The song's first order position ends here: 64 rows of 6 ticks of 960 frames. The strips
# come with the next one.
STRIPS_CUE_SECONDS = 64 * 6 * 960 / RATE  # 7.68
BACK_WITHIN = 1.0      # seconds from the continue to the music
MUSIC_AFTER = 4.0      # seconds of music recorded after the gap, at least
WALL_TIMEOUT = 120.0   # a null sink may run slower than real time on a loaded machine

# (name, server, who is stopped, seconds of music before the stop, seconds stopped)
CASES = [
    ("intro stopped across the strips' cue", "pulseaudio", "intro", 5.0, 12.0),
    ("PulseAudio stopped for 12 s", "pulseaudio", "pulseaudio", 3.0, 12.0),
    ("PulseAudio stopped for 30 s", "pulseaudio", "pulseaudio", 3.0, 30.0),
]
# PipeWire 0.3.65 fails these by itself, for any client with the intro's stream set-up, as
# bench/stream/stall.py shows with the program's own audio output and with a plain one that
# writes every request at the write index: stopping pipewire-pulse drops a 256-frame
# quantum of the stream and plays silence in its place; after the daemon is stopped, the
# sink plays one frame over and over, or nothing, for the rest of the run.
PIPEWIRE_CASES = [
    ("pipewire-pulse stopped for 12 s", "pipewire", "pipewire-pulse", 3.0, 12.0),
    ("the pipewire daemon stopped for 15 s", "pipewire", "pipewire", 3.0, 15.0),
    ("the pipewire daemon stopped for 30 s", "pipewire", "pipewire", 3.0, 30.0),
]

def music_seconds(frames):
    """Seconds of music in a recording: from the first sound on, less its longest run of
    silence (the stall's gap)."""
    start = first_sound(frames)
    if start is None:
        return 0.0
    silent = numpy.concatenate(([0], (frames[start:] == 0).all(axis=1).astype(int), [0]))
    edges = numpy.flatnonzero(numpy.diff(silent))
    longest = int((edges[1::2] - edges[0::2]).max()) if len(edges) else 0
    return (len(frames) - start - longest) / RATE


def wait_for_music(recording, seconds, timeout):
    deadline = time.monotonic() + timeout
    while music_seconds(recording.frames()) < seconds:
        if time.monotonic() > deadline:
            raise AssertionError(f"only {music_seconds(recording.frames()):.2f} s of music "
                                 f"recorded within {timeout} s")
        time.sleep(0.25)


def stopped_processes(name, server, intro):
    if name == "intro":
        return [intro.process]
    if name == "pulseaudio":
        return [server.process]
    return [p for p in server.processes if os.path.basename(p.args[0]) == name]


def assert_two_runs(test, recorded, folder, stopped_for):
    """The recording from its first sound: the render from its first sound up to some
    frame, silence, then the render on from that very frame to the end. Returns the song
    frame where the first run ended (all of them when there is no gap) and the gap in
    seconds."""
    start = first_sound(recorded)
    test.assertIsNotNone(start, "the recording is silent")
    music = recorded[start:]
    expected = render(len(music) / RATE + 2.0, folder)
    expected = expected[first_sound(expected):]
    head = expected[:len(music)]
    test.assertEqual(len(head), len(music))
    differ = numpy.flatnonzero((music != head).any(axis=1))
    if not len(differ):
        # No gap in the sink's time: a server whose clock stood still while it was stopped
        # (and a recording through it) hears the two runs back to back.
        test.assertGreaterEqual(len(music), (STRIPS_CUE_SECONDS + MUSIC_AFTER) * RATE)
        return len(music), 0.0
    ended = int(differ[0])  # the first run: song frames 0 ... ended - 1
    test.assertTrue((music[ended] == 0).all(),
                    f"the song is changed at frame {ended}, not interrupted by silence")
    back = ended + int(numpy.flatnonzero((music[ended:] != 0).any(axis=1))[0])
    gap = (back - ended) / RATE
    # The second run: the song on from where the first ended. Silent frames of the song
    # itself at the break could belong to either run, so the second run may begin at most
    # that many frames before the first sound after the gap.
    resumed = ended
    while resumed < len(expected) and (expected[resumed] == 0).all():
        resumed += 1
    second = music[back:]
    test.assertGreaterEqual(len(second), MUSIC_AFTER * RATE,
                            "too little music recorded after the gap")
    assert_same_frames(test, second, expected[resumed:resumed + len(second)],
                       f"after the gap, the song on from frame {resumed}")
    test.assertLessEqual(gap, stopped_for + BACK_WITHIN,
                         f"the music came back {gap - stopped_for:.3f} s after the continue")
    return ended, gap


class Stalls(unittest.TestCase):
    def run_cases(self, cases):
        for name, server_kind, who, before, stopped_for in cases:
            with self.subTest(name), \
                    tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, \
                    (PulseServer(sink="intro_stall") if server_kind == "pulseaudio"
                     else PipeWireServer(sink="intro_stall_pw")) as server, \
                    XServer() as x:
                with recorded_run(server, x, folder) as (recording, intro, window):
                    recording.wait_music(before, WALL_TIMEOUT)
                    processes = stopped_processes(who, server, intro)
                    self.assertTrue(processes)
                    for process in processes:
                        os.kill(process.pid, signal.SIGSTOP)
                    time.sleep(stopped_for)
                    for process in processes:
                        os.kill(process.pid, signal.SIGCONT)
                    wanted = max(before, STRIPS_CUE_SECONDS + 1.0) + MUSIC_AFTER
                    wait_for_music(recording, wanted, WALL_TIMEOUT)
                    recorded = recording.stop()
                    picture = x.grab_window(window)
                    save_png(picture, os.path.join(ARTIFACTS, f"stall_{who}.png"))
                    assert_ends_on_escape(self, x, window, intro)
                ended, gap = assert_two_runs(self, recorded, folder, stopped_for)
                print(f"{name}: first run {ended} frames ({ended / RATE:.3f} s), gap "
                      f"{gap:.3f} s, back {gap - stopped_for:+.3f} s from the continue",
                      flush=True)
                # Past the strips' cue in the song: the strips are on screen.
                self.assertTrue(strips_shown(picture), "no strips after the song's cue")

    def test_the_song_goes_on_where_it_stopped(self):
        self.run_cases(CASES)

    @unittest.expectedFailure  # PipeWire's own faults, see PIPEWIRE_CASES
    def test_the_song_goes_on_where_it_stopped_on_pipewire(self):
        self.run_cases(PIPEWIRE_CASES)

if __name__ == "__main__":
    unittest.main()
