"""mixcheck against mixes that break its bounds: variants of the committed module, each
changed in one way, must fail with the bound named (the committed module itself passing
is the test module_mix)."""
import os
import subprocess
import sys
import tempfile
import unittest

MIXCHECK = os.environ["MIXCHECK"]
RENDER = os.environ["RENDER_BINARY"]
MODULE = os.environ["MODULE_PATH"]

PATTERN_START = 1084
CHORDS, BASS = 1, 2


def cells(image, channel):
    """Offsets of every cell of `channel` in every pattern of the module."""
    pattern_count = max(image[952:1080]) + 1
    for p in range(pattern_count):
        for r in range(64):
            yield PATTERN_START + ((p * 64 + r) * 4 + channel) * 4


class MixcheckFailsBadMixes(unittest.TestCase):
    def run_mixcheck(self, image):
        with tempfile.TemporaryDirectory(prefix="intro-mixcheck-test-") as scratch:
            path = os.path.join(scratch, "variant.mod")
            with open(path, "wb") as f:
                f.write(image)
            return subprocess.run([sys.executable, MIXCHECK, "--render", RENDER, "--module", path,
                                   "--scratch", scratch], capture_output=True, text=True)

    def setUp(self):
        with open(MODULE, "rb") as f:
            self.image = bytearray(f.read())

    def test_without_the_chords_the_sides_and_the_drums_fail(self):
        for at in cells(self.image, CHORDS):
            self.image[at] &= 0x00          # no sample, no note: the channel stays silent
            self.image[at + 1] = 0
            self.image[at + 2] &= 0x0F
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("FAIL position 3: left and right differ", done.stdout)

    def test_bass_notes_cut_at_their_second_tick_fail_the_note_ends(self):
        for at in cells(self.image, BASS):
            if self.image[at] & 0x0F or self.image[at + 1]:      # a note
                self.image[at + 2] = (self.image[at + 2] & 0xF0) | 0x0E
                self.image[at + 3] = 0xC1
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"FAIL channel 2: \d+ cuts to silence above a step of 1000")
        self.assertNotIn("FAIL channel 0", done.stdout)


if __name__ == "__main__":
    unittest.main()
