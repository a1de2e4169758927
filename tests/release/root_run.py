"""The release's program as a user meets it on another Linux: copied into a root that
mmdebstrap has made of a Debian release with only the runtime libraries a desktop has,
and run from there on a private Xvfb and a private PulseAudio whose socket lies inside
the root (in a short folder of this machine's /tmp bound into it). Checked: the program
plays a stream on that server, the strips that the song's first cue brings are on a
screenshot, F11 gives the whole screen and F11 again the centred window, the sound
recorded from the sink's monitor is the offline render from the song's frame 0, frame for
frame (through the F11 toggles), and Escape ends the program with status 0 and nothing
printed. A native program runs in the root with chroot (in a mount namespace of its own,
with /proc, /sys and /dev bound into it there, so that nothing stays mounted); an AArch64
one under qemu-user with the root as its library prefix. --absent names libraries that
must not be in the root (GLFW's optional X11 extension libraries): the run then shows
what the program does without them; --present names libraries that must be there.

    PYTHONPATH=tests root_run.py [--emulated] [--absent LIB,...] [--present LIB,...]
                                 NAME ROOT PROGRAM

RENDER_BINARY is the offline renderer; RELEASE_ARTIFACTS the folder of the screenshot.
"""
import argparse
import glob
import os
import shutil
import stat
import sys
import tempfile
import time

from introtest.intro import Intro, assert_ends_on_escape
from introtest.pictures import save_png, strips_shown
from introtest.process import PrivateFolders
from introtest.servers import SOCKET_NAME_MAX, PulseServer
from introtest.sound import Recording, assert_music_is_the_render
from introtest.x import XServer

parser = argparse.ArgumentParser()
parser.add_argument("--emulated", action="store_true")
parser.add_argument("--absent", default="")
parser.add_argument("--present", default="")
parser.add_argument("name")
parser.add_argument("root")
parser.add_argument("program")
options = parser.parse_args()
ROOT = os.path.abspath(options.root)
# The servers' folders: a short folder of this machine's /tmp, bound to /tmp/intro-host
# inside the root, where the program finds the sound server's socket. A Unix socket's
# name holds 107 bytes at most, which a folder inside a root under a long checkout path
# would pass. The X server answers on its abstract socket, which a root does not hide.
SCRATCH = tempfile.mkdtemp(prefix="intro-root-", dir="/tmp")
os.chmod(SCRATCH, 0o755)
SCRATCH_INSIDE = "/tmp/intro-host"
os.environ["TMPDIR"] = SCRATCH
INNER = "/tmp/" + os.path.basename(options.program)
if options.emulated:
    os.environ["INTRO_BINARY"] = shutil.which("qemu-aarch64")
    ARGS = ["-L", ROOT, ROOT + INNER]
else:
    os.environ["INTRO_BINARY"] = shutil.which("unshare")
    ARGS = ["--mount", "--fork", "--", "sh", "-c",
            'for d in proc sys dev; do mount --rbind "/$d" "$0/$d" || exit 99; done; '
            'mount --bind "$2" "$0$3" || exit 99; exec chroot "$0" "$1"',
            ROOT, INNER, SCRATCH, SCRATCH_INSIDE]


ARTIFACTS = os.environ.get("RELEASE_ARTIFACTS", SCRATCH)
# qemu-user runs the program and Mesa's software renderer many times slower.
SLOW = 6 if options.emulated else 1


class Checks:
    """The unittest assertions the shared helpers use; the first failure ends the run."""

    def assertTrue(self, value, message="not true"):
        if not value:
            raise AssertionError(message)

    def assertEqual(self, value, expected, message=""):
        if value != expected:
            raise AssertionError(f"{value!r} is not {expected!r} {message}")

    def assertIsNotNone(self, value, message=""):
        self.assertTrue(value is not None, message)

    def assertGreaterEqual(self, value, least, message=""):
        self.assertTrue(value >= least, f"{value!r} < {least!r} {message}")

    def fail(self, message):
        raise AssertionError(message)


def say(message):
    print(f"{options.name}: {message}", flush=True)


def present(library):
    return [path for folder in ("lib", "usr/lib")
            for path in glob.glob(os.path.join(ROOT, folder, "*", library))]


def playing(server):
    """Whether a client plays a stream on the server."""
    result = server.pactl("list", "short", "sink-inputs")
    return result.returncode == 0 and result.stdout.strip() != ""


def run():
    checks = Checks()
    for library in filter(None, options.absent.split(",")):
        checks.assertEqual(present(library), [], f"({library} must be absent from the root)")
        say(f"{library} is not in the root")
    for library in filter(None, options.present.split(",")):
        checks.assertTrue(present(library), f"{library} must be in the root")
        say(f"{library} is in the root")
    os.makedirs(ROOT + SCRATCH_INSIDE, exist_ok=True)
    shutil.copy(options.program, ROOT + INNER)
    os.chmod(ROOT + INNER, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    folder = tempfile.mkdtemp(prefix="release-run-")
    with XServer(1920, 1080) as x, PulseServer(sink="intro_release") as server, \
            PrivateFolders("release-intro-", SCRATCH) as own, \
            Recording(server, folder) as recording:
        environment = {"PULSE_SERVER": server.server, "PULSE_SINK": server.sink}
        if not options.emulated:
            # Its own folders and the socket by their paths inside the root. (Under
            # qemu-user the program sees this machine's paths: qemu looks for each path in
            # the root first and then outside it.)
            inside = {key: value.replace(SCRATCH, SCRATCH_INSIDE, 1)
                      for key, value in own.env().items()}
            socket = server.socket.replace(SCRATCH, SCRATCH_INSIDE, 1)
            checks.assertTrue(len(socket.encode()) <= SOCKET_NAME_MAX,
                              f"the sound server's socket in the root, {socket}, is "
                              f"{len(socket.encode())} bytes long: a Unix socket's name "
                              f"holds {SOCKET_NAME_MAX}")
            environment.update(inside, PULSE_SERVER="unix:" + socket)
        with Intro(x.name, args=ARGS, env=environment) as intro:
            started = time.monotonic()
            try:
                window = x.wait_window(timeout=20.0 * SLOW)
            except AssertionError as failure:
                # A program that has ended already (or unshare, mount or chroot before
                # it) says why in what it printed.
                if intro.running():
                    raise
                said = " ".join(intro.output().decode(errors="replace").split())[-600:]
                raise AssertionError(f"the program ended with status {intro.wait()} before "
                                     f"its window appeared; it printed: {said or 'nothing'}"
                                     ) from failure
            say(f"window after {time.monotonic() - started:.1f} s")
            # Without a sound server the show stays on its white background: a program
            # that plays no stream fails for that reason, not for the strips.
            while not playing(server) and time.monotonic() < started + 20 * SLOW:
                time.sleep(0.2)
            checks.assertTrue(playing(server), f"the program found no sound server: no "
                              f"stream on {environment['PULSE_SERVER']} within {20 * SLOW} s")
            # The first cue, position 1, brings the strips at 7.68 s of music.
            pixels = x.grab_window(window)
            while not strips_shown(pixels) and time.monotonic() < started + 20 * SLOW:
                time.sleep(0.2)
                pixels = x.grab_window(window)
            save_png(pixels, os.path.join(ARTIFACTS, f"{options.name}.png"))
            checks.assertTrue(strips_shown(pixels),
                              f"no strips within {20 * SLOW} s ({options.name}.png)")
            say(f"strips on the screenshot after {time.monotonic() - started:.1f} s")
            # F11 and back: full screen is the whole screen (with or without RandR, whose
            # library GLFW may not find), and the window comes back centred.
            centred, full = (640, 300, 640, 480), (0, 0, 1920, 1080)
            checks.assertEqual(x.wait_geometry(window, centred, 10.0 * SLOW), centred)
            x.press(window, "F11")
            checks.assertEqual(x.wait_geometry(window, full, 10.0 * SLOW), full, "(F11)")
            x.press(window, "F11")
            checks.assertEqual(x.wait_geometry(window, centred, 10.0 * SLOW), centred,
                               "(F11 back)")
            say("F11 gave the whole screen, F11 again the centred window")
            recording.wait_music(10, timeout=30.0 * SLOW)
            # Stopped while the music plays: what follows the program's end is silence.
            recorded = recording.stop()
            assert_ends_on_escape(checks, x, window, intro, timeout=20.0 * SLOW)
            say("Escape ended it with status 0, nothing printed")
        offset, frames = assert_music_is_the_render(checks, recorded, folder, 10)
        say(f"{frames / 48000:.2f} s of recorded sound are the render from frame {offset}, "
            "its first sound")
    shutil.rmtree(folder, ignore_errors=True)


try:
    run()
    status = 0
except AssertionError as failure:
    say(f"FAILED: {failure}")
    status = 1
finally:
    if os.path.exists(ROOT + INNER):
        os.remove(ROOT + INNER)
    shutil.rmtree(SCRATCH, ignore_errors=True)
    if os.path.isdir(ROOT + SCRATCH_INSIDE):
        os.rmdir(ROOT + SCRATCH_INSIDE)   # (empty: the servers' folders were bound to it)
sys.exit(status)
