"""mixcheck against mixes that break its bounds: variants of the committed module, each
changed in one way, must fail with the bound named (the committed module itself passing
is the test module_mix)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

MIXCHECK = os.environ["MIXCHECK"]
RENDER = os.environ["RENDER_BINARY"]
MODULE = os.environ["MODULE_PATH"]
# The song with its notes unshaped, restarted over the notes still sounding: two ticks a
# listener hears, at 67.200 s and 120.960 s, among other jumps.
JUMPS_MODULE = os.environ["JUMPS_MODULE_PATH"]
# The song with one-row fades (13 to 15 a tick), and bass plucks that fade on their own
# row: they step the volume audibly at every tick, a zipper a listener hears on the lead
# at 0.20 s and on the bass at 17.22 s.
ZIPPER_MODULE = os.environ["ZIPPER_MODULE_PATH"]

PATTERN_START = 1084
LEAD, CHORDS, BASS, DRUMS = 0, 1, 2, 3
CRASH = 9


def cells(image, channel):
    """Offsets of every cell of `channel` in every pattern of the module."""
    pattern_count = max(image[952:1080]) + 1
    for p in range(pattern_count):
        for r in range(64):
            yield PATTERN_START + ((p * 64 + r) * 4 + channel) * 4


class MixcheckFailsBadMixes(unittest.TestCase):
    def run_mixcheck(self, image, *options):
        with tempfile.TemporaryDirectory(prefix="intro-mixcheck-test-") as scratch:
            path = os.path.join(scratch, "variant.mod")
            with open(path, "wb") as f:
                f.write(image)
            return subprocess.run([sys.executable, MIXCHECK, "--render", RENDER, "--module", path,
                                   "--scratch", scratch, *options], capture_output=True, text=True)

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

    def test_unshaped_notes_jump_where_the_two_ticks_are(self):
        with open(JUMPS_MODULE, "rb") as f:
            done = self.run_mixcheck(f.read())
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for channel in (LEAD, CHORDS):
            line = re.search(r"FAIL channel %d: \d+ jumps over a sounding note \(at ([^)]*) s\)" % channel, done.stdout)
            self.assertIsNotNone(line, done.stdout)
            self.assertIn("67.200", line.group(1).split(", "))
            self.assertIn("120.960", line.group(1).split(", "))
        self.assertIn("FAIL left and right differ by 1.07 dB on average", done.stdout)
        self.assertRegex(done.stdout, r"FAIL position 2: the scene starts on an onset only [0-5]\.\d times")
        self.assertRegex(done.stdout, r"FAIL position 3: the scene starts on an onset only [0-5]\.\d times")

    def test_one_row_fades_step_at_every_tick(self):
        with open(ZIPPER_MODULE, "rb") as f:
            image = f.read()
        done = self.run_mixcheck(image)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for channel, heard, least in ((LEAD, "0.200", 200), (BASS, "17.220", 150)):
            line = re.search(r"FAIL channel %d: (\d+) steps at volume-slide ticks \(at ([^)]*) s\)" % channel,
                             done.stdout)
            self.assertIsNotNone(line, done.stdout)
            self.assertGreaterEqual(int(line.group(1)), least)
            self.assertIn(heard, line.group(2).split(", "))
        self.assertNotIn("FAIL channel %d: " % DRUMS, done.stdout)
        # the table shows them too, with the first time heard
        self.assertRegex(done.stdout, r"\n  0 lead\s+(\d{3})\s+\d+\s+0\.200 ")

    def test_lead_notes_without_their_fades_jump(self):
        for at in cells(self.image, LEAD):
            if self.image[at + 2] & 0x0F == 0xA:            # a volume slide: the fades
                self.image[at + 2] &= 0xF0
                self.image[at + 3] = 0
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"FAIL channel 0: \d+ jumps over a sounding note")
        self.assertNotRegex(done.stdout, r"FAIL channel [123]: \d+ jumps")

    def test_scene_starts_without_the_crash_fail(self):
        for at in cells(self.image, DRUMS):
            if (self.image[at] & 0xF0) | (self.image[at + 2] >> 4) == CRASH:
                self.image[at:at + 2] = b"\0\0"
                self.image[at + 2] &= 0x0F
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"FAIL position [123]: the scene starts on an onset only")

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
