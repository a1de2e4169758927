"""The music as a listener gets it: the real intro under Xvfb plays into a null sink of a
sound server of the test's own; the sink's monitor is recorded and must carry, frame for
frame, what the offline renderer makes from the embedded module. Without a sound server
the intro runs silently and still ends with status 0 on Escape."""
import os
import subprocess
import tempfile
import time
import unittest

import numpy

from introtest import Intro, PipeWireServer, PulseServer, XServer, require

RENDER = os.environ.get("RENDER_BINARY", "")
RATE = 48000
MUSIC_SECONDS = 10     # of recorded music, counted from its first sound
WALL_TIMEOUT = 120.0   # a null sink may run slower than real time on a loaded machine


def frames_of(data):
    """(n, 2) int16 frames of raw s16le stereo bytes (a trailing partial frame dropped)."""
    usable = len(data) - len(data) % 4
    return numpy.frombuffer(data[:usable], dtype="<i2").reshape(-1, 2)


def first_sound(frames):
    """Index of the first frame that is not silence, or None."""
    loud = numpy.flatnonzero((frames != 0).any(axis=1))
    return int(loud[0]) if len(loud) else None


def render(seconds, folder):
    """The offline render of the embedded module, as frames."""
    require(RENDER and os.access(RENDER, os.X_OK), f"render tool not found: {RENDER!r}")
    path = os.path.join(folder, "render.wav")
    result = subprocess.run([RENDER, f"{seconds:.3f}", path], capture_output=True, timeout=120)
    require(result.returncode == 0, f"render failed: {result.stderr.decode()}")
    with open(path, "rb") as wav:
        data = wav.read()
    require(data[:4] == b"RIFF" and data[36:40] == b"data", "render did not write a WAV")
    return frames_of(data[44:])


class Recording:
    """parec on a sink's monitor, raw 48 kHz s16le stereo, into a file."""

    def __init__(self, server, sink, folder):
        self.path = os.path.join(folder, "monitor.raw")
        self.file = open(self.path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--server", server, "--device", sink + ".monitor", "--rate", str(RATE),
             "--format", "s16le", "--channels", "2", "--raw"],
            stdout=self.file, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def frames(self):
        with open(self.path, "rb") as raw:
            return frames_of(raw.read())

    def wait_music(self, seconds, timeout):
        """Waits until the recording holds `seconds` of frames after its first sound."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            require(self.process.poll() is None, "parec ended")
            frames = self.frames()
            start = first_sound(frames)
            if start is not None and len(frames) - start >= seconds * RATE:
                return
            time.sleep(0.25)
        frames = self.frames()
        start = first_sound(frames)
        heard = 0 if start is None else (len(frames) - start) / RATE
        raise AssertionError(f"only {heard:.2f} s of music recorded within {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.file.close()
        return self.frames()


def assert_plays_the_render(test, server):
    """Runs the intro on `server` (a PulseServer or PipeWireServer), records its sink and
    compares the music with the offline render, frame for frame."""
    with tempfile.TemporaryDirectory() as folder, XServer() as x:
        recording = Recording(server.server, server.sink, folder)
        try:
            with Intro(x.name, env=server.env()) as intro:
                window = x.wait_window()
                recording.wait_music(MUSIC_SECONDS, WALL_TIMEOUT)
                recorded = recording.stop()
                test.assertTrue(intro.running())
                x.press(window, "Escape")
                test.assertEqual(intro.wait(), 0)
                test.assertEqual(intro.output(), b"")
        finally:
            recording.stop()

        start = first_sound(recorded)
        test.assertIsNotNone(start, "the recording is silent")
        music = recorded[start:]
        expected = render(len(music) / RATE + 2.0, folder)
        offset = align(music, expected)
        test.assertIsNotNone(offset, "the recording's first second of music is nowhere "
                                     "in the render")
        # The start may be cut: with no pre-buffering the server may read past the stream's
        # first frames while they are on their way. From the first aligned frame on,
        # nothing may be missing, repeated or changed.
        expected = expected[offset:offset + len(music)]
        test.assertEqual(len(expected), len(music))
        mismatch = numpy.flatnonzero((music != expected).any(axis=1))
        if len(mismatch):
            at = int(mismatch[0])
            test.fail(f"{len(mismatch)} of {len(music)} frames differ from the render; the "
                      f"first at music frame {at} ({at / RATE:.4f} s): recorded "
                      f"{music[at:at + 4].tolist()}, rendered {expected[at:at + 4].tolist()}")
        test.assertGreaterEqual(len(music), MUSIC_SECONDS * RATE)
        print(f"aligned at render frame {offset}; {len(music)} frames match", flush=True)


def align(music, expected, window=RATE):
    """The first frame of `expected` at which the first `window` frames of `music` appear
    unchanged, or None."""
    packed_music = music.view("<u4").ravel()
    packed_expected = numpy.ascontiguousarray(expected).view("<u4").ravel()
    head = packed_music[:window]
    for candidate in numpy.flatnonzero(packed_expected == head[0]):
        part = packed_expected[candidate:candidate + len(head)]
        if len(part) == len(head) and numpy.array_equal(part, head):
            return int(candidate)
    return None


class Music(unittest.TestCase):
    def test_pulseaudio_sink_carries_the_offline_render_frame_for_frame(self):
        with PulseServer(sink="intro_audio_e2e") as server:
            assert_plays_the_render(self, server)

    def test_pipewire_sink_carries_the_offline_render_frame_for_frame(self):
        with PipeWireServer(sink="intro_audio_pw_e2e") as server:
            assert_plays_the_render(self, server)


class NoSoundServer(unittest.TestCase):
    def test_runs_silently_and_ends_with_status_0_on_escape(self):
        with tempfile.TemporaryDirectory() as folder, XServer() as x:
            missing = "unix:" + os.path.join(folder, "no-server-here")
            with Intro(x.name, env={"PULSE_SERVER": missing}) as intro:
                window = x.wait_window()
                time.sleep(1.0)  # a few hundred frames without sound
                self.assertTrue(intro.running())
                x.press(window, "Escape")
                self.assertEqual(intro.wait(), 0)
                self.assertEqual(intro.output(), b"")


if __name__ == "__main__":
    unittest.main()
