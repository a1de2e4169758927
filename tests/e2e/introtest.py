"""Helpers for end-to-end tests of the real intro binary.

Each test gets an X server of its own (Xvfb, started here with the screen size it asks
for), runs the intro on it the way a user would, finds its window through Xlib, looks at
its pixels and presses keys through the XTEST extension. The sound server is the test
command's private PulseAudio (PULSE_SERVER); tests that listen load a null sink of their
own so that they never hear another test's intro.
"""
import atexit
import contextlib
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time

from Xlib import X, XK, display as xdisplay, protocol
from Xlib.ext import damage, xtest
import numpy

INTRO = os.environ.get("INTRO_BINARY", "")

# Every server and client started from here on (the intro, pactl, parec, Xvfb) gets a HOME
# and an XDG_RUNTIME_DIR of this process's own, removed at its end: a PulseAudio client
# writes its cookie into HOME, and the tests leave the user's own folders alone.
_PRIVATE = tempfile.mkdtemp(prefix="intro-test-home-")
os.makedirs(os.path.join(_PRIVATE, "home"))
os.makedirs(os.path.join(_PRIVATE, "runtime"), mode=0o700)
os.environ["HOME"] = os.path.join(_PRIVATE, "home")
os.environ["XDG_RUNTIME_DIR"] = os.path.join(_PRIVATE, "runtime")
atexit.register(shutil.rmtree, _PRIVATE, ignore_errors=True)
TITLE = "Morvanta - Tolvenmere ARM #2"


def require(condition, message):
    if not condition:
        raise AssertionError(message)


class Closing:
    """A `with` block that calls close() at its end."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XServer(Closing):
    """A private Xvfb with one screen of the given size."""

    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "+extension", "GLX"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log,
            stdin=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        require(number.strip(), "Xvfb did not start (is the xvfb package installed?)")
        self.name = ":" + number.decode().strip()
        self.connection = xdisplay.Display(self.name)

    def close(self):
        try:
            self.connection.close()
        except Exception:
            pass
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()

    # Windows -------------------------------------------------------------

    def _title(self, window):
        try:
            net = window.get_full_property(self.connection.intern_atom("_NET_WM_NAME"),
                                           self.connection.intern_atom("UTF8_STRING"))
            if net is not None:
                value = net.value
                return value.decode() if isinstance(value, bytes) else str(value)
            name = window.get_wm_name()
            return name.decode() if isinstance(name, bytes) else name
        except Exception:
            return None

    def windows_titled(self, title=TITLE):
        found = []
        pending = [self.connection.screen().root]
        while pending:
            window = pending.pop()
            try:
                children = window.query_tree().children
            except Exception:
                continue
            for child in children:
                if self._title(child) == title:
                    found.append(child)
                pending.append(child)
        return found

    def wait_window(self, title=TITLE, timeout=20.0):
        """The mapped window with this title, once it exists."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.windows_titled(title):
                try:
                    if window.get_attributes().map_state == X.IsViewable:
                        return window
                except Exception:
                    pass
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title!r} appeared within {timeout} s")

    def geometry(self, window):
        """(x, y, width, height) of the window's content on the root window."""
        g = window.get_geometry()
        root = self.connection.screen().root
        t = root.translate_coords(window, 0, 0)
        return (t.x, t.y, g.width, g.height)

    def wait_geometry(self, window, expected, timeout=10.0):
        """Waits for the geometry to become expected; returns the last one seen."""
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = self.geometry(window)
            if seen == expected:
                return seen
            time.sleep(0.05)
        return seen

    # Input ---------------------------------------------------------------

    def press(self, window, key_name):
        """Presses and releases a key (an X keysym name such as 'Escape' or 'F11') with
        the window focused, through XTEST, as a keyboard would: down for 30 ms, well short
        of the X server's autorepeat delay."""
        self.hold(window, key_name, 0.03)

    def hold(self, window, key_name, seconds, watch=None):
        """Holds a key down for a while with the window focused, as a finger on the
        keyboard would: one press through XTEST, then the X server's own autorepeat for as
        long as it is held, then the release. watch, if given, is called again and again
        while the key is down (every 10 ms)."""
        keysym = XK.string_to_keysym(key_name)
        keycode = self.connection.keysym_to_keycode(keysym)
        require(keycode, f"no keycode for {key_name}")
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.connection.sync()
        xtest.fake_input(self.connection, X.KeyPress, keycode)
        self.connection.sync()
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            if watch:
                watch()
            time.sleep(0.01)
        xtest.fake_input(self.connection, X.KeyRelease, keycode)
        self.connection.sync()

    def request_close(self, window):
        """Asks the window to close as a window manager does: a WM_DELETE_WINDOW client
        message under WM_PROTOCOLS."""
        protocols = self.connection.intern_atom("WM_PROTOCOLS")
        delete = self.connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.connection.sync()

    # Pixels --------------------------------------------------------------

    def grab(self, x=0, y=0, width=None, height=None):
        """An (height, width, 3) array of RGB values of the root window's region."""
        width = self.width if width is None else width
        height = self.height if height is None else height
        root = self.connection.screen().root
        image = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = numpy.frombuffer(image.data, dtype=numpy.uint8)
        data = data.reshape(height, width, 4)
        return data[:, :, [2, 1, 0]].copy()

    def grab_window(self, window):
        x, y, width, height = self.geometry(window)
        return self.grab(max(x, 0), max(y, 0), width, height)


# The background fades in as sin(t) and settles on the first frame on which that exceeds
# 0.98, which it does for this many seconds of every turn; where no frame falls inside,
# it swings on through grey. A frame's scene time is read before it is drawn and its
# picture reaches the X server after: the gaps between pictures stand for the gaps
# between scene times up to JITTER seconds.
BACKGROUND_WINDOW = math.pi - 2 * math.asin(0.98)
JITTER = 0.010


def background_level(frames, started, pixels):
    """What the picture's background must be once the fade is over: white where every
    gap between frames from the intro's start until now was shorter than the fade's
    window, otherwise whatever grey level the picture shows at its top-left corner."""
    settled = frames.largest_gap(started + 1.3, time.monotonic()) + JITTER < BACKGROUND_WINDOW
    return 255 if settled else int(pixels[0, 0, 0])


class FrameTimes(Closing):
    """When the intro's window gets its new pictures: a connection of its own to the X
    server has the DAMAGE extension report every change of the window's contents. Each
    buffer swap is one; changes within one millisecond of the server's clock count as one
    frame. A test reads from them the gaps between frames that the run actually had, to
    ask of a scene only what the frame rate allows it to do."""

    def __init__(self, display_name, window):
        self.connection = xdisplay.Display(display_name)
        require(self.connection.has_extension("DAMAGE"), "the X server has no DAMAGE")
        self.connection.damage_query_version()  # the server takes no request before it
        target = self.connection.create_resource_object("window", window.id)
        target.damage_create(damage.DamageReportRawRectangles)
        self.connection.flush()
        self.lock = threading.Lock()
        self.server_ms = []    # the server's time of each frame
        self.arrived = []      # time.monotonic() when it was read here
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                event = self.connection.next_event()
            except Exception:
                return   # the connection was closed
            # By name: the display loads its own copy of the extension's module.
            if type(event).__name__ == "DamageNotify":
                now = time.monotonic()
                with self.lock:
                    if not self.server_ms or self.server_ms[-1] != event.timestamp:
                        self.server_ms.append(event.timestamp)
                        self.arrived.append(now)

    def moments(self):
        """Each frame's time on the time.monotonic() clock: the server's times, moved by
        the smallest delay with which any of them was read here."""
        with self.lock:
            server = numpy.array(self.server_ms, dtype=float) / 1000
            arrived = numpy.array(self.arrived)
        if not len(server):
            return server
        return server + (arrived - server).min()

    def count(self):
        with self.lock:
            return len(self.server_ms)

    def largest_gap(self, start, end):
        """The longest time in seconds from start to end (time.monotonic()) without a
        new frame."""
        moments = self.moments()
        inside = moments[(moments > start) & (moments < end)]
        edges = numpy.concatenate(([start], inside, [end]))
        return float(numpy.diff(edges).max())

    def wait_frames(self, count=1, timeout=20.0):
        """Waits until `count` more frames than now have arrived."""
        target = self.count() + count
        deadline = time.monotonic() + timeout
        while self.count() < target:
            require(time.monotonic() < deadline, f"no {count} new frames within {timeout} s")
            time.sleep(0.005)

    def close(self):
        try:
            self.connection.close()
        except Exception:
            pass


# Regions of the 640 x 480 picture, (x0, y0, x1, y1), right and bottom exclusive.
TOP_STRIPS = (0, 0, 640, 64)
BOTTOM_STRIPS = (0, 416, 640, 480)
MIDDLE = (0, 80, 640, 400)           # between the strips
NOT_WHITE = 250   # below this in any channel: something is drawn there


def region(pixels, box):
    """The pixels of an (x0, y0, x1, y1) box of a grabbed picture, as ints."""
    x0, y0, x1, y1 = box
    return pixels[y0:y1, x0:x1].astype(int)


def drawn(pixels, box):
    """Number of pixels in the region that are not white."""
    return int((region(pixels, box) < NOT_WHITE).any(axis=2).sum())


def strips_shown(pixels):
    """The strips along both edges on the white background (not the black of the start)."""
    return (drawn(pixels, TOP_STRIPS) > 640 * 48 // 10
            and drawn(pixels, BOTTOM_STRIPS) > 640 * 48 // 10
            and drawn(pixels, MIDDLE) == 0)


def wait_until(predicate, timeout, step=0.1):
    """True once predicate() holds, False if it still does not after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


def save_png(pixels, path):
    """Writes an RGB array as a PNG (for a person to look at), without extra modules."""
    import struct
    import zlib
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[row].astype(numpy.uint8).tobytes() for row in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def stat_cpu_seconds(path):
    """User plus system CPU seconds from a /proc stat file (a process's or a thread's).
    The fields are counted after the command name's closing parenthesis, as the name
    itself may hold spaces."""
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu_seconds(pid):
    """CPU seconds used so far by each thread of the process, by thread id."""
    used = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            used[int(tid)] = stat_cpu_seconds(f"/proc/{pid}/task/{tid}/stat")
        except FileNotFoundError:
            continue   # the thread ended meanwhile
    return used


class Intro:
    """The intro binary running on a display, with everything it prints captured."""

    def __init__(self, display_name, args=(), env=None):
        require(INTRO and os.access(INTRO, os.X_OK), f"intro binary not found: {INTRO!r}")
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        if display_name is not None:
            environment["DISPLAY"] = display_name
        environment.update(env or {})
        for key, value in list(environment.items()):
            if value is None:
                del environment[key]
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([INTRO, *args], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.out,
                                        stderr=self.err)

    def wait(self, timeout=20.0):
        """The exit status, once the process has ended."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"the intro did not end within {timeout} s")

    def running(self):
        return self.process.poll() is None

    def output(self):
        """Everything the process wrote to stdout and stderr."""
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read() + self.err.read()

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()

    def cpu_seconds(self):
        """User plus system CPU time the process has used so far."""
        return stat_cpu_seconds(f"/proc/{self.process.pid}/stat")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self.out.close()
        self.err.close()


class NullSink(Closing):
    """A null sink of the test's own on the test command's PulseAudio server, so that its
    monitor carries this test's intro alone."""

    def __init__(self, name):
        require(os.environ.get("PULSE_SERVER"), "PULSE_SERVER is not set: no sound server")
        self.name = name
        result = subprocess.run(
            ["pactl", "load-module", "module-null-sink", f"sink_name={name}", "rate=48000",
             "channels=2", "format=s16le"], capture_output=True, text=True, timeout=20)
        require(result.returncode == 0, f"cannot load a null sink: {result.stderr.strip()}")
        self.module = result.stdout.strip()

    def close(self):
        subprocess.run(["pactl", "unload-module", self.module], capture_output=True, timeout=20)


class PulseServer(Closing):
    """A PulseAudio server of the test's own, on a private socket and runtime folder,
    with a 48 kHz null sink (or none, with_sink=False: a server that refuses every
    playback stream, for it has nowhere to play it)."""

    def __init__(self, with_sink=True, sink="intro_private"):
        self.folder = tempfile.mkdtemp(prefix="intro-pulse-")
        os.makedirs(os.path.join(self.folder, "home"))
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.socket = os.path.join(runtime, "native")
        self.server = "unix:" + self.socket
        self.sink = sink if with_sink else None
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--log-target=stderr",
                   "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"]
        if with_sink:
            command += ["-L", f"module-null-sink sink_name={sink} rate=48000 channels=2 "
                              "format=s16le"]
        environment = dict(os.environ, HOME=os.path.join(self.folder, "home"),
                           XDG_RUNTIME_DIR=runtime)
        environment.pop("PULSE_SERVER", None)
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while not self.answers():
            require(self.process.poll() is None, "pulseaudio ended at start")
            require(time.monotonic() < deadline, "pulseaudio did not answer within 20 s")
            time.sleep(0.05)

    def env(self):
        """The environment a client needs to use this server and no other."""
        return {"PULSE_SERVER": self.server, "PULSE_SINK": self.sink}

    def answers(self):
        return subprocess.run(["pactl", "--server", self.server, "info"],
                              capture_output=True, timeout=20).returncode == 0

    def kill(self):
        """Ends the server at once, as a crash would."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        self.kill()
        self.log.close()
        subprocess.run(["rm", "-rf", self.folder])


class SilentServer(Closing):
    """A socket where a sound server should be that takes connections and never says a
    word: a hung server."""

    def __init__(self):
        import socket
        self.folder = tempfile.mkdtemp(prefix="intro-silent-")
        path = os.path.join(self.folder, "native")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.server = "unix:" + path

    def env(self):
        return {"PULSE_SERVER": self.server}

    def close(self):
        self.listener.close()
        subprocess.run(["rm", "-rf", self.folder])


class PipeWireServer(Closing):
    """PipeWire with its session manager and its PulseAudio-compatible server, on private
    runtime folders and a private session bus, with a 48 kHz null sink of its own."""

    def __init__(self, sink="intro_pipewire"):
        self.folder = tempfile.mkdtemp(prefix="intro-pipewire-")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(self.folder, "home"))
        bus = "unix:path=" + os.path.join(self.folder, "bus")
        self.environment = dict(os.environ, HOME=os.path.join(self.folder, "home"),
                                XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=bus)
        for key in ("PULSE_SERVER", "DISPLAY", "PIPEWIRE_REMOTE"):
            self.environment.pop(key, None)
        self.log = tempfile.TemporaryFile()
        self.processes = []
        self._start(["dbus-daemon", "--session", "--nofork", "--address=" + bus])
        time.sleep(0.2)
        self._start(["pipewire"])
        self._wait_for(os.path.join(runtime, "pipewire-0"))
        self._start(["wireplumber"])
        self._start(["pipewire-pulse"])
        self.socket = os.path.join(runtime, "pulse", "native")
        self.server = "unix:" + self.socket
        self._wait_for(self.socket)
        deadline = time.monotonic() + 20
        while True:
            result = subprocess.run(
                ["pactl", "--server", self.server, "load-module", "module-null-sink",
                 f"sink_name={sink}", "rate=48000", "channels=2", "format=s16le"],
                capture_output=True, text=True, timeout=20)
            if result.returncode == 0:
                break
            require(time.monotonic() < deadline, "pipewire-pulse does not take a null sink")
            time.sleep(0.1)
        self.sink = sink
        while sink not in subprocess.run(["pactl", "--server", self.server, "list", "short",
                                          "sinks"], capture_output=True, text=True).stdout:
            require(time.monotonic() < deadline, "the null sink did not appear")
            time.sleep(0.1)

    def _start(self, command):
        self.processes.append(subprocess.Popen(command, env=self.environment,
                                               stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=self.log))

    def _wait_for(self, path):
        deadline = time.monotonic() + 20
        while not os.path.exists(path):
            require(all(p.poll() is None for p in self.processes), "a PipeWire process ended")
            require(time.monotonic() < deadline, f"{path} did not appear")
            time.sleep(0.05)

    def env(self):
        return {"PULSE_SERVER": self.server, "PULSE_SINK": self.sink}

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()
        subprocess.run(["rm", "-rf", self.folder])


# Recording a sink and comparing it with the offline render ---------------------------

RENDER = os.environ.get("RENDER_BINARY", "")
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


@contextlib.contextmanager
def recorded_run(server, x, folder):
    """Records the sink of `server` (a PulseServer or PipeWireServer) into `folder` while
    the intro runs on `x` with that server; gives (recording, intro, window) once the
    window is there. The recording stops on the way out, however the run ends."""
    recording = Recording(server.server, server.sink, folder)
    try:
        with Intro(x.name, env=server.env()) as intro:
            yield recording, intro, x.wait_window()
    finally:
        recording.stop()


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
    test.assertIsNotNone(start, "the recording is silent")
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
    test.assertEqual(len(expected), len(music))
    mismatch = numpy.flatnonzero((music != expected).any(axis=1))
    if len(mismatch):
        at = int(mismatch[0])
        test.fail(f"{where}: {len(mismatch)} of {len(music)} frames differ from the render; "
                  f"the first at frame {at} ({at / RATE:.4f} s): recorded "
                  f"{music[at:at + 4].tolist()}, rendered {expected[at:at + 4].tolist()}")


def assert_ends_on_escape(test, x, window, intro, timeout=20.0):
    """Asserts that the intro still runs, then that Escape ends it with status 0 within
    timeout seconds and nothing printed."""
    test.assertTrue(intro.running())
    x.press(window, "Escape")
    test.assertEqual(intro.wait(timeout=timeout), 0)
    test.assertEqual(intro.output(), b"")
