"""The music as the tests hear it: the offline render of the embedded module
(RENDER_BINARY), recordings of a sink's monitor with parec, and their comparison frame for
frame (48 kHz s16 stereo frames as (n, 2) int16 arrays)."""
import contextlib
import os
import subprocess
import time

import numpy

from introtest.intro import Intro
from introtest.process import (Closing, PrivateFolders, end_process, environment, log_tail,
                               require)

RATE = 48000  # frames per second of the sinks and the render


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
    binary = os.environ.get("RENDER_BINARY", "")
    require(binary and os.access(binary, os.X_OK), f"render tool not found: {binary!r}")
    path = os.path.join(folder, "render.wav")
    result = subprocess.run([binary, f"{seconds:.3f}", path], capture_output=True,
                            timeout=120)
    require(result.returncode == 0, f"render failed: {result.stderr.decode()}")
    with open(path, "rb") as wav:
        data = wav.read()
    require(data[:4] == b"RIFF" and data[36:40] == b"data", "render did not write a WAV")
    return frames_of(data[44:])


class Recording(Closing):
    """parec on the monitor of a server's sink (a PulseServer or PipeWireServer of
    introtest.servers), raw 48 kHz s16le stereo, into a file in `folder`. A recording
    that fails names what parec said and gives the server's last log lines. latency_msec
    asks the server to hand the frames over in pieces of that length (pipewire-pulse's
    own are two seconds long): for a test that times when the frames arrive."""

    def __init__(self, server, folder, latency_msec=None):
        self.server = server
        self.path = os.path.join(folder, "monitor.raw")
        self.folders = PrivateFolders("parec-", folder)
        self.log_path = os.path.join(self.folders.path, "parec.log")
        self.file = open(self.path, "wb")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["parec", "--server", server.server, "--device", server.sink + ".monitor",
                 "--rate", str(RATE), "--format", "s16le", "--channels", "2", "--raw"]
                + ([f"--latency-msec={latency_msec}"] if latency_msec else []),
                stdout=self.file, stderr=log, stdin=subprocess.DEVNULL,
                env=environment(self.folders))

    def frames(self):
        with open(self.path, "rb") as raw:
            return frames_of(raw.read())

    def _failure(self, what):
        return (f"{what}\n parec said:\n{log_tail(self.log_path, 5)}\n the sound server's "
                f"log ends:\n{self.server.log()}")

    def wait_music(self, seconds, timeout):
        """Waits until the recording holds `seconds` of frames after its first sound."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.process.poll()
            require(status is None, self._failure(f"parec ended with status {status}"))
            self.server.check()
            frames = self.frames()
            start = first_sound(frames)
            if start is not None and len(frames) - start >= seconds * RATE:
                return
            time.sleep(0.25)
        frames = self.frames()
        start = first_sound(frames)
        heard = 0 if start is None else (len(frames) - start) / RATE
        raise AssertionError(self._failure(f"only {heard:.2f} s of music recorded within "
                                           f"{timeout} s ({len(frames)} frames in all)"))

    def stop(self):
        """Ends parec; the frames it recorded."""
        end_process(self.process)
        if not self.file.closed:
            self.file.close()
        return self.frames()

    def close(self):
        self.stop()
        self.folders.close()


@contextlib.contextmanager
def recorded_run(server, x, folder, latency_msec=None, cores=None):
    """Records the sink of `server` (a PulseServer or PipeWireServer) into `folder` while
    the intro runs on `x` with that server (confined to `cores`, if given: see Intro);
    gives (recording, intro, window) once the window is there. The recording stops on the
    way out, however the run ends."""
    with Recording(server, folder, latency_msec) as recording, \
            Intro(x.name, env=server.env(), cores=cores) as intro:
        yield recording, intro, x.wait_window()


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


def assert_music_is_the_render(test, recorded, folder, seconds):
    """Asserts that the recorded frames from their first sound on are the offline render
    from its own first sound on (the song from its frame 0, nothing cut), frame for frame,
    and hold at least `seconds` of music; returns the render frame at which they align and
    the number of frames compared."""
    start = first_sound(recorded)
    test.assertIsNotNone(start, f"the recording is silent ({len(recorded)} frames)")
    music = recorded[start:]
    expected = render(len(music) / RATE + 2.0, folder)
    offset = first_sound(expected)
    test.assertEqual(align(music, expected), offset,
                     "the recording's first second of music is not the song's start")
    # From the song's first frame on, nothing may be missing, repeated or changed.
    assert_same_frames(test, music, expected[offset:offset + len(music)], "from the start")
    test.assertGreaterEqual(len(music), seconds * RATE)
    return offset, len(music)


def assert_same_frames(test, music, expected, where):
    """Asserts that recorded frames equal the rendered ones, as many and frame for frame;
    a failure names the first that differs, counted from the start of `music`."""
    test.assertEqual(len(expected), len(music), f"{where}: frames recorded against rendered")
    mismatch = numpy.flatnonzero((music != expected).any(axis=1))
    if len(mismatch):
        at = int(mismatch[0])
        test.fail(f"{where}: {len(mismatch)} of {len(music)} frames differ from the render; "
                  f"the first at frame {at} ({at / RATE:.4f} s): recorded "
                  f"{music[at:at + 4].tolist()}, rendered {expected[at:at + 4].tolist()}")
