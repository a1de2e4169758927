"""cmake --install into a fresh prefix: the program in bin, its desktop entry and its icon
at the three sizes in the share folders, and an entry that desktop-file-validate takes."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("INTRO_BUILD_DIR", "")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
ICON_SIZES = (48, 64, 128)


def png_size(path):
    """(width, height) from a PNG's header; fails on anything that is not a PNG."""
    with open(path, "rb") as image:
        head = image.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="intro-install-")
        cls.result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                                    capture_output=True, text=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_install_succeeds(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_program_in_bin(self):
        program = os.path.join(self.prefix, "bin", "intro")
        self.assertTrue(os.path.isfile(program))
        self.assertTrue(os.access(program, os.X_OK))

    def test_desktop_entry_is_valid_and_names_what_was_installed(self):
        entry = os.path.join(self.prefix, "share", "applications", "intro.desktop")
        self.assertTrue(os.path.isfile(entry))
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, "")  # no warnings or hints either
        with open(entry) as text:
            keys = dict(line.rstrip("\n").split("=", 1) for line in text if "=" in line)
        self.assertEqual(keys["Type"], "Application")
        self.assertEqual(keys["Exec"], "intro")
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", keys["Exec"])))
        self.assertEqual(keys["Icon"], "intro")

    def test_icons_at_their_sizes(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = os.path.join(self.prefix, "share", "icons", "hicolor",
                                    f"{size}x{size}", "apps", "intro.png")
                self.assertTrue(os.path.isfile(icon))
                self.assertEqual(png_size(icon), (size, size))


if __name__ == "__main__":
    unittest.main()
