"""render --module refuses what cannot be a module before it reads it: a missing file, a
folder, a FIFO that no one writes to (which must not hold the tool), and a file larger
than any module can be; each with its message and status 1, and no WAV written."""
import os
import subprocess
import tempfile
import unittest

RENDER = os.environ.get("RENDER_BINARY", "")
# The 1084-byte header, 256 patterns of 31 channels at 256 bytes per channel, 31 samples
# of 65535 words: the player reads no byte past this.
LARGEST_MODULE = 1084 + 256 * 31 * 256 + 31 * 65535 * 2


def run_render(module, folder):
    wav = os.path.join(folder, "out.wav")
    result = subprocess.run([RENDER, "--module", module, "1", wav], capture_output=True,
                            text=True, timeout=30, stdin=subprocess.DEVNULL)
    return result, os.path.exists(wav)


def sized_file(path, size):
    """A file of `size` zero bytes, sparse so that it costs no room."""
    with open(path, "wb") as out:
        out.truncate(size)
    return path


class ModuleInput(unittest.TestCase):
    def test_refusals(self):
        with tempfile.TemporaryDirectory(prefix="intro-render-inputs-") as folder:
            fifo = os.path.join(folder, "fifo.mod")
            os.mkfifo(fifo)
            too_large = sized_file(os.path.join(folder, "large.mod"), LARGEST_MODULE + 1)
            cases = [
                ("missing", os.path.join(folder, "none.mod"),
                 "cannot read {}: No such file or directory"),
                ("a folder", folder, "{} is not a regular file"),
                ("a FIFO with no writer", fifo, "{} is not a regular file"),
                ("one byte larger than any module", too_large,
                 f"{{}} is larger than any module can be ({LARGEST_MODULE} bytes"),
            ]
            for name, path, message in cases:
                with self.subTest(name):
                    result, wrote = run_render(path, folder)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertTrue(result.stderr.startswith("render: " + message.format(path)),
                                    result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    self.assertFalse(wrote)

    def test_the_largest_size_is_read_and_judged_as_a_module(self):
        with tempfile.TemporaryDirectory(prefix="intro-render-inputs-") as folder:
            largest = sized_file(os.path.join(folder, "largest.mod"), LARGEST_MODULE)
            result, wrote = run_render(largest, folder)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr,
                             f"render: {largest} is not a module the player can play\n")
            self.assertFalse(wrote)


if __name__ == "__main__":
    unittest.main()
