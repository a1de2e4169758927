"""The intro's process: the binary (INTRO_BINARY) started on a display with folders of its
own, everything it prints captured, its CPU time read from /proc."""
import os
import subprocess
import tempfile

from introtest.process import Closing, PrivateFolders, environment, require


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


class Intro(Closing):
    """The intro binary running on a display (None: without DISPLAY), with everything it
    prints captured. `env` is put on top of the environment (None removes a variable);
    the process has a HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME (Mesa's shader cache) and
    XDG_CONFIG_HOME of its own unless `env` names others. `cores` (a list of CPU numbers)
    confines it to those cores from its first instruction on, through taskset(1), so that
    it and its libraries see a machine of that many cores (Mesa's software renderer starts
    its worker threads, a rasterizer and a compute pool, one per core it may use). Its end
    kills it."""

    def __init__(self, display_name, args=(), env=None, cores=None):
        binary = os.environ.get("INTRO_BINARY", "")
        require(binary and os.access(binary, os.X_OK), f"intro binary not found: {binary!r}")
        self.folders = PrivateFolders("intro-process-")
        extra = {"DISPLAY": display_name} if display_name is not None else {}
        extra.update(env or {})
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        # taskset executes the binary in its own process: the pid is the intro's.
        confined = ["taskset", "-c", ",".join(map(str, cores))] if cores else []
        self.process = subprocess.Popen([*confined, binary, *args],
                                        env=environment(self.folders, extra, drop=("DISPLAY",)),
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

    def close(self):
        self.kill()
        self.out.close()
        self.err.close()
        self.folders.close()


def assert_ends_on_escape(test, x, window, intro, timeout=20.0):
    """Asserts that the intro still runs, then that Escape ends it with status 0 within
    timeout seconds and nothing printed."""
    test.assertTrue(intro.running(), "the intro ended before Escape")
    x.press(window, "Escape")
    test.assertEqual(intro.wait(timeout=timeout), 0)
    test.assertEqual(intro.output(), b"")
