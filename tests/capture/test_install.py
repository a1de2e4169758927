"""cmake --install into a fresh prefix: the program in bin, its desktop entry and its icon
at the three sizes in the share folders, and an entry that desktop-file-validate takes."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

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


def png_rgba(path):
    """The pixels of an 8-bit RGBA PNG as rows of (r, g, b, a) tuples."""
    with open(path, "rb") as image:
        data = image.read()
    width, height = struct.unpack(">II", data[16:24])
    if data[24:26] != b"\x08\x06":
        raise AssertionError(f"{path} is not 8-bit RGBA")
    compressed, at = b"", 8
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        if data[at + 4:at + 8] == b"IDAT":
            compressed += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                pick = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + pick) & 255
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return rows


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
                # The box's front, 64 of 96 columns in the middle, black and white; the
                # margins at either side are transparent.
                rows = png_rgba(icon)
                margin = size * 16 // 96
                for row in rows:
                    self.assertTrue(all(p[3] == 0 for p in row[:margin - 1]))
                    self.assertTrue(all(p[3] == 0 for p in row[size - margin + 1:]))
                    self.assertTrue(all(p[3] == 255 for p in row[margin + 1:size - margin - 1]))
                front = [p[:3] for row in rows for p in row[margin + 1:size - margin - 1]]
                self.assertEqual(set(front), {(0, 0, 0), (255, 255, 255)})
                self.assertGreater(front.count((0, 0, 0)), len(front) // 10)
                self.assertGreater(front.count((255, 255, 255)), len(front) // 10)


if __name__ == "__main__":
    unittest.main()
