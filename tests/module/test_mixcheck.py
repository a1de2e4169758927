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
SCORE = os.environ["SCORE_PATH"]
# The song with its notes unshaped, restarted over the notes still sounding: two ticks a
# listener hears, at 67.200 s and 120.960 s, among other jumps.
JUMPS_MODULE = os.environ["JUMPS_MODULE_PATH"]
# The song with one-row fades (13 to 15 a tick), and bass plucks that fade on their own
# row: they step the volume audibly at every tick, a zipper a listener hears on the lead
# at 0.20 s and on the bass at 17.22 s.
ZIPPER_MODULE = os.environ["ZIPPER_MODULE_PATH"]
# The song with holes before the bar lines, a lead buried in the chords' register, dark and
# out of tune with the bass, wrong arpeggios, a return quieter than the bridge, drums 6 dB
# under the lead and unaccented chords.
BURIED_LEAD_MODULE = os.environ["BURIED_LEAD_MODULE_PATH"]
# The three fixtures play the drums on channel 3, the chords on channel 1 and the bass on
# channel 2.
OLD_ROLES = ("--chords", "1", "--drums", "3", "--bass", "2")
OLD_BASS = 2

PATTERN_START = 1084
LEAD, DRUMS, CHORDS, BASS = 0, 1, 2, 3
CRASH = 9
KICK = 1
LEAD_SAMPLE = 5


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

    def test_without_the_chords_the_sides_and_the_accents_fail(self):
        for at in cells(self.image, CHORDS):
            self.image[at] &= 0x00          # no sample, no note: the channel stays silent
            self.image[at + 1] = 0
            self.image[at + 2] &= 0x0F
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        # the chords gone from the right, the lead and the bass outweigh the drums there
        self.assertRegex(done.stdout, r"FAIL left and right differ by \d\.\d\d dB on average")
        self.assertIn("FAIL position 3: the chords' crest is only 0.0 dB", done.stdout)

    def test_unshaped_notes_jump_where_the_two_ticks_are(self):
        with open(JUMPS_MODULE, "rb") as f:
            done = self.run_mixcheck(f.read(), *OLD_ROLES)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for channel in (0, 1):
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
        done = self.run_mixcheck(image, *OLD_ROLES)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for channel, heard, least in ((LEAD, "0.200", 200), (OLD_BASS, "17.220", 150)):
            line = re.search(r"FAIL channel %d: (\d+) steps at volume-slide ticks \(at ([^)]*) s\)" % channel,
                             done.stdout)
            self.assertIsNotNone(line, done.stdout)
            self.assertGreaterEqual(int(line.group(1)), least)
            self.assertIn(heard, line.group(2).split(", "))
        self.assertNotIn("FAIL channel 3: ", done.stdout)
        # the table shows them too, with the first time heard
        self.assertRegex(done.stdout, r"\n  0 lead\s+(\d{3})\s+\d+\s+0\.200 ")

    def test_soft_notes_restarted_instead_of_gliding_jump(self):
        # The breakdown's triangle lead glides into its notes: restarted over the
        # note before, the smooth wave jumps.
        for at in cells(self.image, LEAD):
            if self.image[at + 2] & 0x0F == 0x3 and (self.image[at] & 0x0F or self.image[at + 1]):
                self.image[at + 2] &= 0xF0
                self.image[at + 3] = 0
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"FAIL channel 0: \d+ jumps over a sounding note")
        self.assertNotRegex(done.stdout, r"FAIL channel [123]: \d+ jumps")

    def test_every_voice_silent_before_the_bar_lines_makes_holes(self):
        # Position 3 (pattern 3, from 23.04 s): every channel's volume set to 0 on the
        # last row of each bar; the next bar's notes set it again.
        for r in (15, 31, 47, 63):
            for channel in range(4):
                at = PATTERN_START + ((3 * 64 + r) * 4 + channel) * 4
                self.image[at:at + 4] = b"\0\0\x0c\0"
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        line = re.search(r"FAIL (\d+) bar lines fall more than 12 dB below their bar \(at ([^)]*) s\)", done.stdout)
        self.assertIsNotNone(line, done.stdout)
        self.assertEqual(line.group(2).split(", "), ["24.96", "26.88", "28.80", "30.72"])
        self.assertRegex(done.stdout, r"FAIL 4 runs of digital silence longer than 5 ms \(at 24\.8")
        # The bar line before row 16 marked as a break in the score: that hole is meant.
        with tempfile.TemporaryDirectory(prefix="intro-mixcheck-test-") as scratch:
            score = os.path.join(scratch, "marked.score")
            with open(SCORE) as f, open(score, "w") as out:
                out.write(f.read() + "break 3 16  # F#m is a chord, not a comment\n")
            done = self.run_mixcheck(bytes(self.image), "--score", score)
        self.assertIn("marked break before position 3 row 16 (24.96 s)", done.stdout)
        line = re.search(r"FAIL (\d+) bar lines fall more than 12 dB below their bar \(at ([^)]*) s\)", done.stdout)
        self.assertEqual(line.group(2).split(", "), ["26.88", "28.80", "30.72"])

    def test_a_wrong_arpeggio_and_a_detuned_lead_fail_the_pitches(self):
        # Pattern 3's first chord, Am (A-C-E, arpeggio 037), played as 036 (A-C-D#);
        # the lead's wave a finetune step sharp (12.5 cents).
        for r in range(16):
            at = PATTERN_START + ((3 * 64 + r) * 4 + CHORDS) * 4
            if self.image[at + 2] & 0x0F == 0 and self.image[at + 3] == 0x37:
                self.image[at + 3] = 0x36
        self.image[20 + (LEAD_SAMPLE - 1) * 30 + 24] = 1
        done = self.run_mixcheck(bytes(self.image))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"FAIL \d+ rows of chord tones or bass notes outside the harmony "
                                      r"\(position 3 rows 0-15: A-C-D# against Am\)")
        self.assertRegex(done.stdout, r"FAIL \d+ lead notes more than 5 cents off the bass's tuning")

    def test_holes_and_a_buried_lead_fail_the_bar_pitch_register_and_drum_bounds(self):
        with open(BURIED_LEAD_MODULE, "rb") as f:
            done = self.run_mixcheck(f.read(), *OLD_ROLES)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        holes = re.search(r"FAIL (\d+) bar lines fall more than 12 dB", done.stdout)
        self.assertIsNotNone(holes, done.stdout)
        self.assertGreaterEqual(int(holes.group(1)), 40)
        silence = re.search(r"FAIL \d+ runs of digital silence longer than 5 ms \(at ([^)]*) s\)", done.stdout)
        self.assertIsNotNone(silence, done.stdout)
        for heard in ("40.30", "69.06", "101.74"):
            self.assertIn(heard, silence.group(1).split(", "))
        self.assertRegex(done.stdout, r"FAIL \d+ lead notes more than 5 cents off the bass's tuning")
        # G-3 with 039 plays G-A#-E where the score names Em; A#3 with 037 B flat minor
        self.assertIn("position 2 rows 33-45: A#-E-G against Em", done.stdout)
        self.assertIn("position 9 rows 33-46: A#-C#-F against Bb", done.stdout)
        self.assertRegex(done.stdout, r"FAIL only \d+ % of the lead's notes in the themes lie above the chords")
        for position in (3, 4, 11, 12, 14):
            self.assertRegex(done.stdout, r"FAIL position %d: only [0-5]\.\d %% of the energy above 1 kHz" % position)
            self.assertRegex(done.stdout, r"FAIL position %d: above 1\.5 kHz left and right differ by [3-9]\.\d dB" % position)
            self.assertRegex(done.stdout, r"FAIL position %d: the drums lie -[4-9]\.\d dB from the lead" % position)
        self.assertRegex(done.stdout, r"FAIL position 3: the chords' crest is only [0-2]\.\d dB")
        self.assertRegex(done.stdout, r"FAIL the return's loudest 3 s are only -\d\.\d LU above position 6's")

    def test_scene_starts_without_the_crash_and_its_kick_fail(self):
        # At a crash the bass's channel plays the downbeat's kick: both go.
        for channel, sample in ((DRUMS, CRASH), (BASS, KICK)):
            for at in cells(self.image, channel):
                if (self.image[at] & 0xF0) | (self.image[at + 2] >> 4) == sample:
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
        self.assertRegex(done.stdout, r"FAIL channel %d: \d+ cuts to silence above a step of 1000" % BASS)
        self.assertNotIn("FAIL channel 0", done.stdout)


if __name__ == "__main__":
    unittest.main()
