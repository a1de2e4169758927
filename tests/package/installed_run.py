"""The release package as a Debian user meets it, in a throwaway root that mmdebstrap has
made from this machine's apt sources (scripts/package.sh runs this as its hook, with the
root's folder and the .deb): `apt-get install ./intro_*.deb` there, which brings in the
libraries that the package depends on; /usr/bin/intro from the root on a private Xvfb and
a private PulseAudio server, photographed when the song has brought the tile strips, then
ended with Escape (status 0, nothing printed); then `apt-get purge`, after which none of
the package's files may remain. The sound server's socket lies in a short folder of
this machine's /tmp, bound into the root.

    PYTHONPATH=tests installed_run.py ROOT DEB
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

from introtest.intro import Intro, assert_ends_on_escape
from introtest.pictures import save_png, strips_shown
from introtest.servers import PulseServer
from introtest.x import XServer

ROOT, DEB = sys.argv[1].rstrip("/"), sys.argv[2]
# The private servers' folders: a short folder of this machine's /tmp, bound to
# /tmp/intro-host inside the root (in a mount namespace of the intro's own), where a
# program run there finds the sound server's socket. A Unix socket's name holds 107
# bytes, which a folder inside a root under a long checkout path would pass. The X server
# answers on its abstract socket, which a root of its own does not hide.
SCRATCH_INSIDE = "/tmp/intro-host"
SCRATCH = tempfile.mkdtemp(prefix="intro-package-", dir="/tmp")
atexit.register(shutil.rmtree, SCRATCH, True)
os.makedirs(ROOT + SCRATCH_INSIDE, exist_ok=True)
os.environ["TMPDIR"] = SCRATCH
os.environ["INTRO_BINARY"] = shutil.which("unshare")
IN_ROOT = ["--mount", "--fork", "--", "sh", "-c",
           'mount --bind "$2" "$0$3" || exit 99; exec chroot "$0" "$1"',
           ROOT, "/usr/bin/intro", SCRATCH, SCRATCH_INSIDE]

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", os.path.dirname(os.path.abspath(DEB)))
failures = []


def check(condition, message):
    print(("ok      " if condition else "FAILED  ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def in_root(*command):
    return subprocess.run(["chroot", ROOT, *command], capture_output=True, text=True,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


class Asserting:
    """The few unittest assertions that assert_ends_on_escape uses, reported by check."""

    def assertTrue(self, value, message=None):
        check(bool(value), "the intro still runs before Escape")

    def assertEqual(self, value, expected):
        check(value == expected, f"{value!r} is {expected!r}")


shutil.copy(DEB, os.path.join(ROOT, "tmp"))
name = os.path.basename(DEB)
installed = in_root("sh", "-c", f"cd /tmp && apt-get install -y -q ./{name}")
if not check(installed.returncode == 0, f"apt-get install ./{name}"):
    print(installed.stdout[-3000:], installed.stderr[-3000:])
    sys.exit(1)
files = [line for line in in_root("dpkg", "-L", "intro").stdout.splitlines()
         if not os.path.isdir(os.path.join(ROOT, line.lstrip("/")))]
for path in ("/usr/bin/intro", "/usr/share/man/man6/intro.6.gz",
             "/usr/share/doc/intro/copyright", "/usr/share/applications/intro.desktop",
             "/usr/share/icons/hicolor/48x48/apps/intro.png"):
    check(path in files and os.path.isfile(os.path.join(ROOT, path.lstrip("/"))),
          f"the package installed {path}")

with XServer(1920, 1080) as x, PulseServer(sink="intro_package") as server:
    inner_server = "unix:" + server.socket.replace(SCRATCH, SCRATCH_INSIDE, 1)
    # The folders of the root's own user: the intro's private ones are outside the root.
    environment = {"PULSE_SERVER": inner_server, "PULSE_SINK": server.sink,
                   "HOME": "/root", "XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": None,
                   "XDG_CONFIG_HOME": None}
    with Intro(x.name, args=IN_ROOT, env=environment) as intro:
        started = time.monotonic()
        window = x.wait_window()
        # The strips come with the song's order position 1, about ten seconds in: only
        # where the sound server plays the music.
        pixels = x.grab_window(window)
        while not strips_shown(pixels) and time.monotonic() < started + 20:
            time.sleep(0.2)
            pixels = x.grab_window(window)
        save_png(pixels, os.path.join(ARTIFACTS, "installed_intro.png"))
        check(strips_shown(pixels), "the installed intro shows the strips that the song brings "
              f"({strips_shown(pixels)})")
        assert_ends_on_escape(Asserting(), x, window, intro)

purged = in_root("apt-get", "purge", "-y", "-q", "intro")
check(purged.returncode == 0, "apt-get purge intro")
check(in_root("dpkg", "-s", "intro").returncode != 0, "dpkg no longer knows intro")
left = [path for path in files if os.path.lexists(os.path.join(ROOT, path.lstrip("/")))]
check(not left, f"no file of the package remains ({left})")
os.rmdir(ROOT + SCRATCH_INSIDE)
sys.exit(1 if failures else 0)
