"""The music as a listener gets it: the real intro under Xvfb plays into a null sink of a
sound server of the test's own; the sink's monitor is recorded and must carry, frame for
frame, what the offline renderer makes from the embedded module. Without a sound server
the intro runs silently and still ends with status 0 on Escape."""
import os
import tempfile
import time
import unittest

from introtest.intro import Intro, assert_ends_on_escape
from introtest.servers import PipeWireServer, PulseServer
from introtest.sound import assert_music_is_the_render, recorded_run
from introtest.x import XServer

MUSIC_SECONDS = 10     # of recorded music, counted from its first sound
WALL_TIMEOUT = 120.0   # a null sink may run slower than real time on a loaded machine


def assert_plays_the_render(test, server):
    """Runs the intro on `server` (a PulseServer or PipeWireServer), records its sink and
    compares the music with the offline render, frame for frame."""
    with tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, XServer() as x:
        with recorded_run(server, x, folder) as (recording, intro, window):
            recording.wait_music(MUSIC_SECONDS, WALL_TIMEOUT)
            recorded = recording.stop()
            assert_ends_on_escape(test, x, window, intro)

        offset, matched = assert_music_is_the_render(test, recorded, folder, MUSIC_SECONDS)
        print(f"aligned at render frame {offset}; {matched} frames match", flush=True)


class Music(unittest.TestCase):
    def test_pulseaudio_sink_carries_the_offline_render_frame_for_frame(self):
        with PulseServer(sink="intro_audio_e2e") as server:
            assert_plays_the_render(self, server)

    def test_pipewire_sink_carries_the_offline_render_frame_for_frame(self):
        with PipeWireServer(sink="intro_audio_pw_e2e") as server:
            assert_plays_the_render(self, server)


class NoSoundServer(unittest.TestCase):
    def test_runs_silently_and_ends_with_status_0_on_escape(self):
        with tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, XServer() as x:
            missing = "unix:" + os.path.join(folder, "no-server-here")
            with Intro(x.name, env={"PULSE_SERVER": missing}) as intro:
                window = x.wait_window()
                time.sleep(1.0)  # a few hundred frames without sound
                assert_ends_on_escape(self, x, window, intro)


if __name__ == "__main__":
    unittest.main()
