"""The harness's removal of the lock file and socket that an X server ended by force
leaves in the temporary folder: removed once the process the lock names has gone, in
either form a lock is written ("%10d\n" by an X server, "%10d\0" by wlroots), and left
where the lock names a running process or cannot be read as one."""
import os
import subprocess
import tempfile
import unittest

from introtest.process import remove_stale_x_files


def ended_pid():
    """The pid of a process that has run and been reaped."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class StaleXFiles(unittest.TestCase):
    def test_cases(self):
        gone, running = ended_pid(), os.getpid()
        # (case, display, lock text or None, lock and socket removed)
        cases = [
            ("an X server's lock, its server gone", ":3", b"%10d\n" % gone, True),
            ("wlroots' lock, its compositor gone", ":3", b"%10d\0" % gone, True),
            ("a running server's lock", ":3", b"%10d\n" % running, False),
            ("wlroots' lock of a running compositor", ":3", b"%10d\0" % running, False),
            ("a lock that names no process", ":3", b"not a pid\n", False),
            ("an empty lock", ":3", b"", False),
            ("a socket and no lock", ":3", None, False),
            ("no display", None, b"%10d\n" % gone, False),
            ("a display that is not a number", ":3.0x", b"%10d\n" % gone, False),
        ]
        for case, display, lock_text, removed in cases:
            with self.subTest(case), tempfile.TemporaryDirectory() as tmp:
                os.mkdir(os.path.join(tmp, ".X11-unix"))
                lock = os.path.join(tmp, ".X3-lock")
                socket = os.path.join(tmp, ".X11-unix", "X3")
                open(socket, "wb").close()
                if lock_text is not None:
                    with open(lock, "wb") as out:
                        out.write(lock_text)
                remove_stale_x_files(display, tmp)
                self.assertEqual(os.path.exists(socket), not removed)
                if lock_text is not None:
                    self.assertEqual(os.path.exists(lock), not removed)


if __name__ == "__main__":
    unittest.main()
