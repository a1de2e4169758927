"""Private folders and environments for the processes the tests start, the one shape
of a lifetime (a context manager whose end calls close()), and a full file system."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time


def require(condition, message):
    if not condition:
        raise AssertionError(message)


class Closing:
    """A `with` block that calls close() at its end."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PrivateFolders(Closing):
    """A temporary folder with the home, runtime, cache and configuration folders of one
    server or client, removed at its end. `inside` puts it in another folder than the
    temporary one (the test command's run folder, for instance)."""

    def __init__(self, prefix, inside=None):
        self.path = tempfile.mkdtemp(prefix=prefix, dir=inside)
        self.home = os.path.join(self.path, "home")
        self.runtime = os.path.join(self.path, "runtime")
        self.cache = os.path.join(self.path, "cache")
        self.config = os.path.join(self.path, "config")
        for folder in (self.home, self.cache, self.config):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)

    def env(self):
        return {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                "XDG_CACHE_HOME": self.cache, "XDG_CONFIG_HOME": self.config}

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def environment(folders, extra=None, drop=()):
    """This process's environment for a child: the child's own private folders in place of
    the user's, then `extra` on top (a value of None removes the variable), without the
    variables named in `drop`."""
    result = dict(os.environ)
    for key in drop:
        result.pop(key, None)
    result.update(folders.env())
    for key, value in (extra or {}).items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = value
    return result


def end_process(process, timeout=10):
    """Ends a child that may still run: SIGTERM, and SIGKILL if it has not ended within
    timeout seconds, so that no server outlives the block that started it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def remove_stale_x_files(display, tmp="/tmp"):
    """An X server makes /tmp/.X<n>-lock and the socket /tmp/.X11-unix/X<n> and removes
    them as it ends; one that ends by force (killed, or its compositor gone first) leaves
    them, and the next server may not take that number. They are removed here once the
    process that the lock names has gone; a lock that names a running process is another
    server's and is left."""
    number = (display or "").lstrip(":")
    if not number.isdigit():
        return
    lock = os.path.join(tmp, f".X{number}-lock")
    try:
        # "%10d\n" from an X server, "%10d\0" from wlroots (phoc's XWayland).
        with open(lock) as text:
            owner = int(text.read().strip(" \n\0"))
        os.kill(owner, 0)
        return
    except ProcessLookupError:
        pass
    except (OSError, ValueError):
        return
    for path in (lock, os.path.join(tmp, ".X11-unix", f"X{number}")):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def log_tail(path, lines=20):
    """The last lines of a log file, indented, for a failure message."""
    try:
        with open(path, "rb") as log:
            text = log.read().decode(errors="replace")
    except OSError as error:
        return f"   (no log: {error})"
    tail = text.splitlines()[-lines:]
    return "\n".join("   | " + line for line in tail) if tail else "   (the log is empty)"


def run_client(command, folders, extra=None, timeout=20):
    """Runs a short client (pactl) to its end with its private folders; the result with
    text output."""
    return subprocess.run(command, env=environment(folders, extra), capture_output=True,
                          text=True, timeout=timeout, stdin=subprocess.DEVNULL)


def sleep_until(moment):
    """Sleeps until time.monotonic() reaches `moment`; at once when it has."""
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def wait_until(predicate, timeout, step=0.1):
    """True once predicate() holds, False if it still does not after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


@contextlib.contextmanager
def full_file_system(test, inside):
    """A folder `full` in `inside` on a tmpfs of 64 KiB filled to its last byte (by a file
    named `filler`), so that even a tool's smallest output meets it full; unmounted on the
    way out. Mounting needs root, as CI runs: `test` is skipped elsewhere, or where the
    mount is refused."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small tmpfs needs root (CI runs as root)")
    full = os.path.join(inside, "full")
    os.mkdir(full)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    try:
        with test.assertRaises(OSError), open(os.path.join(full, "filler"), "wb") as out:
            while True:
                out.write(b"\0" * 4096)
                out.flush()
        yield full
    finally:
        unmounted = subprocess.run(["umount", full], capture_output=True, text=True)
    # Reached only when the block ended without an exception, which this would hide.
    if unmounted.returncode != 0:
        raise AssertionError(f"cannot unmount {full}: {unmounted.stderr.strip()}")
