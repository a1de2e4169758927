#!/usr/bin/python3
"""mixcheck: measures the mix of a module on one pass of its offline render and checks
it against the bounds the release's music is held to. Exit status 0 when every bound
holds, 1 when one fails, 2 for a usage or tool error.

It renders the song once with every channel (tools/render), once per channel with the
other channels muted (a copy of the module whose other channels keep only their speed,
tempo, jump and break commands, so the timing is the same), and reads the position
changes from `render --rows`. Loudness, loudness range and true peak come from ffmpeg's
EBU R128 meter; the rest is numpy on the 16-bit frames.

Glossary. Position: one order position of the song (64 rows). Row: 5760 frames at
speed 6, tempo 125. Bar: 16 rows; its downbeat, the first frame of its first row. Own
side: the output side a channel is panned to (channels 0 and 3 left, 1 and 2 right); a
solo channel is measured there. Level: RMS in dB of full scale.
Loudness of a position or a bar: the energy mean of the 400 ms momentary loudness
values that lie inside it.
Cut: a frame after which a channel stays at exactly 0 for at least CUT_SILENCE frames;
its step is the size of the last non-zero value.
Jump: a one-frame step of a channel's own side, on the first frame of a row on which
its cell starts a note, names a sample, sets the volume or cuts the note (at that
note cut's tick), while the channel was sounding in the JUMP_SOUNDING frames before;
it counts when it is larger than JUMP_FLOOR and more than JUMP_RATIO times the largest
step the channel makes in the JUMP_WINDOW frames on either side of it (its waveform's
own steepest edge). A note restarted over itself at full volume, a sample changed under
a sounding note or a cut at full volume makes one; a note that fades out before the
next, or a tone portamento, does not. Volume slides are left alone: they move the
volume by a tick's step, the shaping the score uses.
Onset: spectral flux of the mix (positive change of the magnitude spectrum, ONSET_FFT
frames every ONSET_HOP); the onset of a scene start is the largest flux within
ONSET_NEAR s of the position's first frame, against the median flux within ONSET_SPAN s
around it.

Figures and bounds:
  per position   left and right RMS, their difference (at most LR_MAX dB, and at most
                 LR_MEAN_MAX on average over the positions), loudness
  whole pass     integrated loudness (LUFS_TARGET +- LUFS_TOLERANCE), loudness range
                 (at least LRA_MIN LU), true peak (at most TRUE_PEAK_MAX dBTP), no
                 wrap-around (the full mix equals the sum of the solo channels within
                 rounding; a wrapped sum differs by 65536)
  lead           where it plays, at least LEAD_ABOVE dB above each accompanying voice
                 (chords, bass), in every position where it plays a quarter of the rows;
                 its distance to the two together is shown too (lead-acc), not bounded
  drums          within DRUMS_WITHIN dB of the chords over the positions where both play
                 (a position counts for the drums when every sample the drum channel
                 names there is a one-shot)
  form           the breakdown positions at least BREAKDOWN_BELOW dB (loudness) below
                 the positions around them (the one before, and the return after the
                 build); the build's last bar at least BUILD_RISE dB above its first
                 and the return at least as loud as the build
  cuts           no cut to silence with a step above CUT_STEP_MAX, per channel
  jumps          no jump over a sounding note, per channel
  slide ticks    no step at a volume slide's tick above JUMP_FLOOR and JUMP_RATIO times
                 the other steps within SLIDE_WINDOW frames (a zipper), per channel
  scene starts   the onset on the first frame of each scene's position (--scenes) at
                 least ONSET_RATIO_MIN times its local median
  bar lines      in the BAR_BEFORE frames before every downbeat (every 16 rows) each
                 10 ms level of the mix within BAR_DEPTH_MAX dB of the median 10 ms
                 level of the bar before, except at the bar lines the score marks with
                 `break` (at most BREAKS_MAX); no run of digital silence longer than
                 SILENCE_MAX frames but at the end of the pass
  tuning         every lead note within TUNING_MAX cents of the bass's grid (the
                 equal-tempered grid through the bass's notes, their mean offset)
  harmony        every arpeggio tick of the chords (the note and its two arpeggio
                 steps) and every bass note on a beat a tone of the chord that the
                 score's `harmony` line names for that row
  register       in the themes (--themes), at least LEAD_OVER_CHORDS_MIN of the lead's
                 notes more than half a semitone above the top tone of the arpeggio
                 that the chord note under it plays
  treble         in every full-band position (lead, chords, bass and drums all play)
                 at least TREBLE_SHARE_MIN of the energy at TREBLE_FROM Hz and above;
                 in every position the energy from BALANCE_FROM Hz up on the left
                 within TREBLE_LR_MAX dB of the right's
  return         the loudest 3 s (short-term loudness) of the return (--return)
                 RETURN_ABOVE LU above those of every other position
  drums-lead     in every full-band position the drums' level within DRUMS_LEAD_WITHIN
                 dB of the lead's, each on its own side over the position
  chord crest    in the positions --crest the peak of the chords' 10 ms level at least
                 CREST_MIN dB above their mean level (an accent pattern)
Pitches come from the cells as the replayer reads them: the period after the sample's
finetune, the arpeggio's semitone steps, over the loop length of the sample.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

SECONDS = "122.88"
RATE = 48000
WAV_HEADER = 44
CHANNELS = 4
ROWS = 64
PATTERN_START = 1084
KEEP_COMMANDS = (0xB, 0xD, 0xF)      # jump, break, speed/tempo: the song's timing
SILENT_DB = -60.0                     # a row quieter than this is silent for its channel
TICK_FRAMES = 960                     # tempo 125 at 48000 frames per second
CUT_SILENCE = 48                      # frames of exact zero that make a cut (1 ms)

JUMP_WINDOW = 1200                    # 25 ms: a whole cycle of the lowest bass note
JUMP_SOUNDING = 96                    # 2 ms
JUMP_RATIO = 2.0
JUMP_FLOOR = 1000
JUMP_SILENT = 200                     # a channel below this in JUMP_SOUNDING frames is silent
SLIDE_WINDOW = 96                     # 2 ms either side of a volume slide's tick
ONSET_FFT, ONSET_HOP = 1024, 480      # 21 ms frames every 10 ms
ONSET_NEAR, ONSET_SPAN = 0.03, 4.0

LR_MAX = 1.5
LR_MEAN_MAX = 0.5
LUFS_TARGET, LUFS_TOLERANCE = -16.0, 1.0
LRA_MIN = 6.0
TRUE_PEAK_MAX = -1.0
LEAD_ABOVE = 3.0
DRUMS_WITHIN = 3.0
BREAKDOWN_BELOW = 4.0
BUILD_RISE = 3.0
CUT_STEP_MAX = 1000
ONSET_RATIO_MIN = 6.0

BAR_ROWS = 16
BAR_WINDOW = 480                      # 10 ms level windows at the bar lines
BAR_BEFORE = 4800                     # the 100 ms before a downbeat
BAR_DEPTH_MAX = 12.0
BREAKS_MAX = 4
SILENCE_MAX = 240                     # 5 ms of digital silence
LEAD_OVER_CHORDS_MIN = 0.75
TUNING_MAX = 5.0                      # cents
TREBLE_FROM, TREBLE_SHARE_MIN = 1000.0, 0.06
BALANCE_FROM, TREBLE_LR_MAX = 1500.0, 3.0
RETURN_ABOVE = 1.0
DRUMS_LEAD_WITHIN = 4.0
CREST_MIN = 3.0

LEFT_CHANNELS = (0, 3)
PERIOD_CLOCK = 73 * 65536
SEMITONES = (65536, 61858, 58386, 55109, 52016, 49096, 46341, 43740, 41285, 38968, 36781,
             34716, 32768, 30929, 29193, 27554)
FINETUNES = (65536, 65065, 64596, 64132, 63670, 63212, 62757, 62306, 69433, 68933, 68438,
             67945, 67456, 66971, 66489, 66011)
NOTE_NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")
CHORD_QUALITIES = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
                   "maj7": (0, 4, 7, 11), "dim": (0, 3, 6), "sus2": (0, 2, 7), "sus4": (0, 5, 7)}


def db(power):
    return 10.0 * np.log10(max(float(power), 1e-12))


def rms_db(x):
    """RMS of 16-bit values in dB of full scale."""
    if len(x) == 0:
        return -120.0
    return db(np.mean(np.square(x.astype(np.float64))) / 32768.0 ** 2)


def read_wav(path):
    raw = np.fromfile(path, dtype="<i2", offset=WAV_HEADER)
    return raw.reshape(-1, 2)


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write("mixcheck: %s failed:\n%s" % (" ".join(command), done.stderr))
        sys.exit(2)
    return done


def solo_module(image, keep):
    """A copy of the module in which only channel `keep` plays; the other channels keep
    the commands that set the song's timing."""
    out = bytearray(image)
    pattern_count = max(image[952:1080]) + 1
    for p in range(pattern_count):
        for r in range(ROWS):
            for c in range(CHANNELS):
                if c == keep:
                    continue
                at = PATTERN_START + ((p * ROWS + r) * CHANNELS + c) * 4
                command = out[at + 2] & 0x0F
                parameter = out[at + 3]
                out[at:at + 4] = b"\0\0\0\0"
                if command in KEEP_COMMANDS:
                    out[at + 2] = command
                    out[at + 3] = parameter
    return bytes(out)


def channel_cells(image, channel, positions):
    """Every cell of `channel` in the patterns that `positions` name, in order:
    (position, row, sample, period, command, parameter) as the module stores them."""
    for position in positions:
        p = image[952 + position]
        for r in range(ROWS):
            at = PATTERN_START + ((p * ROWS + r) * CHANNELS + channel) * 4
            yield (position, r, (image[at] & 0xF0) | (image[at + 2] >> 4),
                   (image[at] & 0x0F) << 8 | image[at + 1], image[at + 2] & 0x0F, image[at + 3])


def drum_positions(image, channel, order):
    """Order positions in which `channel` plays drums: it starts notes there, and every
    sample it names there is a one-shot (the instruments loop, the drums do not). A
    position in which the drum channel plays something else (an echo of the lead)
    does not count."""
    song_length = image[950]
    one_shot = {}
    for s in range(31):
        h = 20 + s * 30
        loop = image[h + 28] << 8 | image[h + 29]
        one_shot[s + 1] = loop <= 1
    found = set()
    for position in range(song_length):
        named = {cell[2] for cell in channel_cells(image, channel, [position]) if cell[2]}
        if named and all(one_shot.get(s, False) for s in named):
            found.add(position)
    return found


def position_starts(render, module):
    """Frame at which each order position first starts sounding, from `render --rows`.
    The replayer names the next row during the last tick of the row before, so a
    position sounds from one tick after the frame that `render --rows` reports (the
    first position from frame 0)."""
    done = run([render, "--module", module, "--rows", SECONDS, "-"])
    starts = {}
    order = []
    for line in done.stdout.splitlines():
        frame, position, _pattern, _row = (int(v) for v in line.split())
        if position not in starts:
            starts[position] = frame + (TICK_FRAMES if frame > 0 else 0)
            order.append(position)
    return order, starts


def ebur128(wav):
    """Integrated loudness, loudness range, true peak, and the momentary loudness
    every 100 ms as (end time, LUFS) pairs."""
    done = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-v", "verbose", "-i", wav, "-af",
                           "ebur128=peak=true:framelog=verbose", "-f", "null", "-"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write("mixcheck: ffmpeg failed:\n" + done.stderr)
        sys.exit(2)
    text = done.stderr
    summary = text[text.rfind("Summary:"):]
    integrated = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    lra = float(re.search(r"LRA:\s+(-?[\d.]+) LU", summary).group(1))
    peak = float(re.search(r"True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    frames = re.findall(r"t:\s*([\d.]+)\s+TARGET:\S+ LUFS\s+M:\s*(-?[\d.]+|-inf)\s+S:\s*(-?[\d.]+|-inf)", text)
    momentary = [(float(t), float(m)) for t, m, _s in frames]
    short_term = [(float(t), float(s)) for t, _m, s in frames]
    return integrated, lra, peak, momentary, short_term


def segment_loudness(momentary, start_s, end_s):
    """Loudness of a stretch: the energy mean of the momentary values whose 400 ms
    window lies inside it."""
    values = [m for t, m in momentary if t - 0.4 >= start_s - 1e-6 and t <= end_s + 1e-6]
    if not values:
        return -120.0
    return db(np.mean([10.0 ** (v / 10.0) for v in values]))


def onsets(own):
    """Sizes of the first values after every stretch of at least CUT_SILENCE zeros: how
    hard notes start from silence (shown, not bounded: a wave that starts away from zero
    is the attack of a tracker note)."""
    x = own.astype(np.int64)
    zero = x == 0
    edges = np.diff(np.concatenate(([0], zero.astype(np.int8), [0])))
    starts = np.nonzero(edges == 1)[0]
    ends = np.nonzero(edges == -1)[0]
    return np.array([abs(int(x[e])) for s, e in zip(starts, ends)
                     if e - s >= CUT_SILENCE and e < len(x)], dtype=np.int64)


def cuts(own):
    """Steps of every cut to silence in one channel's own side."""
    x = own.astype(np.int64)
    zero = x == 0
    # Start of every run of zeros and its length.
    edges = np.diff(np.concatenate(([0], zero.astype(np.int8), [0])))
    starts = np.nonzero(edges == 1)[0]
    ends = np.nonzero(edges == -1)[0]
    steps = []
    for s, e in zip(starts, ends):
        if s > 0 and e - s >= CUT_SILENCE:
            steps.append(abs(int(x[s - 1])))
    return np.array(steps, dtype=np.int64)


def sliding_max(a, width):
    """m[i] = max(a[i:i + width]) (the window cut at the end), by block prefix and
    suffix maxima."""
    n = len(a)
    blocks = -(-n // width)
    padded = np.zeros(blocks * width, dtype=a.dtype)
    padded[:n] = a
    shaped = padded.reshape(blocks, width)
    prefix = np.maximum.accumulate(shaped, axis=1).ravel()
    suffix = np.maximum.accumulate(shaped[:, ::-1], axis=1)[:, ::-1].ravel()
    i = np.arange(n)
    return np.maximum(suffix[i], prefix[np.minimum(i + width - 1, len(prefix) - 1)])


def event_frames(image, channel, order, starts, row_frames):
    """First frames of the rows on which `channel` starts a note, names a sample, sets
    the volume or cuts the note (the frame of the cut's tick)."""
    frames = []
    for position, r, sample, period, command, parameter in channel_cells(image, channel, order):
        row_start = starts[position] + r * row_frames
        if period or sample or command == 0xC:
            frames.append(row_start)
        if command == 0xE and parameter >> 4 == 0xC:
            frames.append(row_start + (parameter & 0x0F) * TICK_FRAMES)
    return frames


def slide_tick_frames(image, channel, order, starts, row_frames):
    """First frames of the ticks after the first of every row on which `channel` slides
    its volume (Axy, and 5xy and 6xy, which slide it too): each such tick changes the
    volume in one step."""
    frames = []
    ticks = row_frames // TICK_FRAMES
    for position, r, _, _, command, parameter in channel_cells(image, channel, order):
        if command in (0x5, 0x6, 0xA) and parameter:
            row_start = starts[position] + r * row_frames
            frames.extend(row_start + t * TICK_FRAMES for t in range(1, ticks))
    return frames


def slide_steps(own, frames):
    """(frame, size, the waveform's own largest step) of every step at a volume slide's
    tick larger than JUMP_FLOOR and JUMP_RATIO times the largest other step within
    SLIDE_WINDOW frames either side: a slide too steep for the note, heard as a zipper."""
    x = own.astype(np.int64)
    d = np.abs(np.diff(x))
    found = []
    for f in frames:
        if f < SLIDE_WINDOW + 2 or f + SLIDE_WINDOW + 2 > len(d):
            continue
        n = f - 2 + int(np.argmax(d[f - 2:f + 2]))
        if d[n] <= JUMP_FLOOR:
            continue
        around = np.concatenate((d[n - SLIDE_WINDOW:n - 1], d[n + 2:n + SLIDE_WINDOW + 1]))
        own_steps = int(np.max(around))
        if d[n] > JUMP_RATIO * own_steps:
            found.append((n + 1, int(d[n]), own_steps))
    return found


def jumps(own, frames):
    """(frame, size, the waveform's own largest step) of every jump over a sounding note
    at the given event frames."""
    x = own.astype(np.int64)
    d = np.abs(np.diff(x))               # d[n]: the step from frame n to n + 1
    m = sliding_max(d, JUMP_WINDOW)
    found = []
    for f in frames:
        for n in range(f - 2, f + 2):    # the step into the event's first frames
            if n < JUMP_SOUNDING + JUMP_WINDOW + 1 or n + 2 + JUMP_WINDOW > len(d):
                continue
            if d[n] <= JUMP_FLOOR or np.max(np.abs(x[n - JUMP_SOUNDING:n + 1])) <= JUMP_SILENT:
                continue
            own_steps = max(m[n - JUMP_WINDOW - 1], m[n + 2])
            if d[n] > JUMP_RATIO * own_steps:
                found.append((n + 1, int(d[n]), int(own_steps)))
    return found


def read_score(path):
    """The `harmony` and `break` lines of a score: {pattern: [(row, name, pitch classes)]}
    and the set of (pattern, row) bar lines marked as breaks."""
    harmony, breaks = {}, set()
    letters = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    with open(path) as f:
        for line in f:
            # A comment starts with '#' at the start of a line or after a blank ("F#m" is a chord).
            words = re.split(r"(?:^|\s)#", line, maxsplit=1)[0].split()
            if words[:1] == ["break"]:
                breaks.add((int(words[1]), int(words[2])))
            elif words[:1] == ["harmony"]:
                chords = []
                for row, name in zip(words[2::2], words[3::2]):
                    root = letters[name[0]]
                    rest = name[1:]
                    if rest[:1] in ("#", "b"):
                        root = (root + (1 if rest[0] == "#" else 11)) % 12
                        rest = rest[1:]
                    chords.append((int(row), name, {(root + i) % 12 for i in CHORD_QUALITIES[rest]}))
                harmony[int(words[1])] = chords
    return harmony, breaks


def chord_at(harmony, pattern, row):
    found = None
    for first, name, classes in harmony.get(pattern, []):
        if first <= row:
            found = (name, classes)
    return found


def channel_rows(image, channel, order):
    """What `channel` plays on every row, from its cells as the replayer reads them:
    (position, row, note starts here, note period after finetune, arpeggio
    parameter, loop length of its sample in bytes); period 0 before the first note."""
    headers = {}
    for s in range(31):
        h = 20 + s * 30
        headers[s + 1] = (image[h + 24] & 15, (image[h + 28] << 8 | image[h + 29]) * 2)
    sample, period, loop = 0, 0, 0
    rows = []
    for position, r, s, note, command, parameter in channel_cells(image, channel, order):
        if s:
            sample = s
            loop = headers[s][1]
        if note:
            finetune = parameter & 15 if command == 0xE and parameter >> 4 == 5 else headers.get(sample, (0, 0))[0]
            period = (note * FINETUNES[finetune]) >> 16
        arpeggio = parameter if command == 0 else 0
        rows.append((position, r, bool(note), period, arpeggio, loop))
    return rows


def frequency(period, loop):
    """The pitch the mixer plays: its step per output frame over a cycle of `loop` bytes."""
    if period <= 0 or loop <= 2:
        return 0.0
    return RATE * (PERIOD_CLOCK // period) / 65536.0 / loop


def arpeggio_frequencies(period, arpeggio, loop):
    periods = [period]
    if arpeggio:
        periods += [(SEMITONES[arpeggio >> 4] * period) >> 16, (SEMITONES[arpeggio & 15] * period) >> 16]
    return [frequency(q, loop) for q in periods]


def semitones(f, offset):
    """f in semitones above A 440, less the tuning offset of the song (in semitones)."""
    return 12.0 * np.log2(f / 440.0) - offset


def pitch_name(f, offset):
    n = int(round(semitones(f, offset))) + 9
    return NOTE_NAMES[n % 12]


def levels_by_row(own, a, frames):
    return rms_db(own[a:a + frames])


def level_windows(mix, a, b):
    """10 ms levels (dB, both sides together) of frames a to b."""
    count = (b - a) // BAR_WINDOW
    x = mix[a:a + count * BAR_WINDOW].astype(np.float64).reshape(count, BAR_WINDOW, 2)
    power = np.mean(np.square(x), axis=(1, 2)) / 32768.0 ** 2
    return 10.0 * np.log10(np.maximum(power, 1e-12))


def silence_runs(mix):
    """(start frame, length) of every run of frames at exact zero on both sides."""
    zero = np.all(mix == 0, axis=1)
    edges = np.diff(np.concatenate(([0], zero.astype(np.int8), [0])))
    starts = np.nonzero(edges == 1)[0]
    ends = np.nonzero(edges == -1)[0]
    return [(int(s), int(e - s)) for s, e in zip(starts, ends)]


def band_energy(x, low):
    """Energy of x (frames of one or more sides, summed) at and above `low` Hz, and its
    whole energy, from its spectrum in one-second blocks."""
    above = whole = 0.0
    for first in range(0, len(x) - RATE + 1, RATE):
        spectrum = np.abs(np.fft.rfft(x[first:first + RATE].astype(np.float64))) ** 2
        above += float(spectrum[int(low):].sum())
        whole += float(spectrum.sum())
    return above, whole


def onset_ratios(mix, times):
    """Onset at each time against the median onset around it (see the glossary)."""
    x = mix.astype(np.float64).mean(axis=1)
    count = (len(x) - ONSET_FFT) // ONSET_HOP
    window = np.hanning(ONSET_FFT)
    magnitude = np.empty((count, ONSET_FFT // 2 + 1))
    for first in range(0, count, 1024):       # in blocks, to keep the memory small
        last = min(count, first + 1024)
        index = np.arange(ONSET_FFT)[None, :] + ONSET_HOP * np.arange(first, last)[:, None]
        magnitude[first:last] = np.abs(np.fft.rfft(x[index] * window, axis=1))
    flux = np.concatenate(([0.0], np.maximum(magnitude[1:] - magnitude[:-1], 0).sum(axis=1)))
    centre = (np.arange(count) * ONSET_HOP + ONSET_FFT / 2) / RATE
    ratios = []
    for t in times:
        near = flux[np.abs(centre - t) <= ONSET_NEAR]
        around = np.median(flux[np.abs(centre - t) <= ONSET_SPAN])
        ratios.append(float(near.max() / around) if around > 0 else 0.0)
    return ratios


def main():
    parser = argparse.ArgumentParser(description="Measure and check the mix of a module.")
    parser.add_argument("--render", required=True, help="the render tool")
    parser.add_argument("--module", required=True, help="the module file")
    parser.add_argument("--scratch", help="folder for the renders (default: a temporary one)")
    parser.add_argument("--lead", type=int, default=0)
    parser.add_argument("--chords", type=int, default=2)
    parser.add_argument("--bass", type=int, default=3)
    parser.add_argument("--drums", type=int, default=1)
    parser.add_argument("--breakdown", default="8,9", help="positions of the breakdown")
    parser.add_argument("--build", type=int, default=10, help="position of the build")
    parser.add_argument("--scenes", default="1,2,3", help="positions on which a scene starts")
    parser.add_argument("--score", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                        "assets", "src", "tolvenmere.score"),
                        help="the score whose harmony and breaks the module is held to")
    parser.add_argument("--themes", default="3,4,11,12,14", help="positions of the themes (the lead's register)")
    parser.add_argument("--return", dest="return_", default="11,12,13", help="positions of the return")
    parser.add_argument("--crest", default="3", help="positions whose chords must be accented")
    args = parser.parse_args()

    with open(args.module, "rb") as f:
        image = f.read()
    if args.scratch:
        os.makedirs(args.scratch, exist_ok=True)
        return measure(args, image, args.scratch)
    with tempfile.TemporaryDirectory(prefix="mixcheck.") as scratch:
        return measure(args, image, scratch)


def measure(args, image, scratch):
    """Renders, measures and prints; the exit status."""
    mix_wav = os.path.join(scratch, "mix.wav")
    run([args.render, "--module", args.module, SECONDS, mix_wav])
    mix = read_wav(mix_wav)
    solos = []
    for c in range(CHANNELS):
        module = os.path.join(scratch, "solo%d.mod" % c)
        with open(module, "wb") as f:
            f.write(solo_module(image, c))
        wav = os.path.join(scratch, "solo%d.wav" % c)
        run([args.render, "--module", module, SECONDS, wav])
        solos.append(read_wav(wav))
    own = [solos[c][:, 0 if c in LEFT_CHANNELS else 1] for c in range(CHANNELS)]
    order, starts = position_starts(args.render, args.module)
    integrated, lra, peak, momentary, short_term = ebur128(mix_wav)

    failures = []
    drum_set = drum_positions(image, args.drums, order)

    def check(ok, text):
        if not ok:
            failures.append(text)

    bounds = [starts[p] for p in order] + [len(mix)]
    row_frames = (bounds[1] - bounds[0]) // ROWS
    names = {args.lead: "lead", args.drums: "drums", args.chords: "chords", args.bass: "bass"}

    print("mixcheck: %s, one pass of %s s, %d positions" % (args.module, SECONDS, len(order)))
    print()
    print("pos   left  right  L-R    LUFS   lead  chords  bass  drums  lead-ch lead-bs lead-acc drm-ch")
    position_loudness = {}
    balance = []
    drum_power, chord_power = [], []
    for i, p in enumerate(order):
        a, b = bounds[i], bounds[i + 1]
        left, right = rms_db(mix[a:b, 0]), rms_db(mix[a:b, 1])
        loud = segment_loudness(momentary, a / RATE, b / RATE)
        position_loudness[p] = loud
        balance.append(left - right)
        check(abs(left - right) <= LR_MAX,
              "position %d: left and right differ by %.2f dB" % (p, left - right))
        # Rows on which the lead sounds.
        lead_rows = [r for r in range(a, b, row_frames)
                     if rms_db(own[args.lead][r:r + row_frames]) > SILENT_DB]
        levels = {}
        for c in range(CHANNELS):
            levels[c] = rms_db(own[c][a:b])
        cells = ["%5.1f" % levels[c] for c in (args.lead, args.chords, args.bass, args.drums)]
        lead_text = "      -       -        -"
        if len(lead_rows) >= ROWS // 4:
            frames = np.concatenate([np.arange(r, r + row_frames) for r in lead_rows])
            lead = rms_db(own[args.lead][frames])
            differences = []
            for c in (args.chords, args.bass):
                other = rms_db(own[c][frames])
                differences.append("%5.1f" % (lead - other) if other > SILENT_DB else "    -")
                if other > SILENT_DB:
                    check(lead - other >= LEAD_ABOVE,
                          "position %d: the lead is only %.2f dB above the %s" %
                          (p, lead - other, names[c]))
            accompaniment = db(np.mean(np.square(own[args.chords][frames].astype(np.float64))) +
                               np.mean(np.square(own[args.bass][frames].astype(np.float64)))) - db(32768.0 ** 2)
            lead_text = "  %s   %s    %5.1f" % (differences[0], differences[1], lead - accompaniment)
        drum_text = "     -"
        if p in drum_set and levels[args.chords] > SILENT_DB:
            drum_power.append(np.mean(np.square(own[args.drums][a:b].astype(np.float64))))
            chord_power.append(np.mean(np.square(own[args.chords][a:b].astype(np.float64))))
            drum_text = "  %5.1f" % (levels[args.drums] - levels[args.chords])
        print("%3d  %5.1f  %5.1f  %4.1f  %6.1f  %s  %s  %s  %s %s%s" %
              (p, left, right, left - right, loud, cells[0], cells[1], cells[2], cells[3],
               lead_text, drum_text))

    print()
    mean_balance = float(np.mean(balance))
    print("left - right         %+6.2f dB    (mean over the positions, within %.1f; from %+.1f to %+.1f)" %
          (mean_balance, LR_MEAN_MAX, min(balance), max(balance)))
    check(abs(mean_balance) <= LR_MEAN_MAX, "left and right differ by %.2f dB on average" % mean_balance)
    print("integrated loudness  %6.1f LUFS  (%.0f +- %.0f)" % (integrated, LUFS_TARGET, LUFS_TOLERANCE))
    print("loudness range       %6.1f LU    (at least %.0f)" % (lra, LRA_MIN))
    print("true peak            %6.1f dBTP  (at most %.0f)" % (peak, TRUE_PEAK_MAX))
    check(abs(integrated - LUFS_TARGET) <= LUFS_TOLERANCE, "integrated loudness %.1f LUFS" % integrated)
    check(lra >= LRA_MIN, "loudness range %.1f LU" % lra)
    check(peak <= TRUE_PEAK_MAX, "true peak %.1f dBTP" % peak)

    total = sum(s.astype(np.int64) for s in solos)
    deviation = int(np.max(np.abs(mix.astype(np.int64) - total)))
    steps = np.abs(np.diff(mix.astype(np.int64), axis=0))
    print("wrap-around          %6s       (mix minus the sum of the solo channels: at most %d;"
          " largest step %d, peak sample %d)" %
          ("none" if deviation <= CHANNELS else "FOUND", deviation, int(steps.max()),
           int(np.max(np.abs(mix.astype(np.int64))))))
    check(deviation <= CHANNELS, "the mix wraps around (it differs from its channels' sum by %d)" % deviation)

    if drum_power:
        drums_vs_chords = db(np.mean(drum_power)) - db(np.mean(chord_power))
        print("drums vs chords      %+6.1f dB    (within %.0f, over the %d positions where both play)" %
              (drums_vs_chords, DRUMS_WITHIN, len(drum_power)))
        check(abs(drums_vs_chords) <= DRUMS_WITHIN, "drums %.1f dB from the chords" % drums_vs_chords)

    breakdown = [int(v) for v in args.breakdown.split(",")]
    before, after = min(breakdown) - 1, args.build + 1
    around = min(position_loudness[before], position_loudness[after])
    deepest = max(position_loudness[p] for p in breakdown)
    print("breakdown            %+6.1f dB    (positions %s against %d and %d; at most -%.0f)" %
          (deepest - around, args.breakdown, before, after, BREAKDOWN_BELOW))
    check(deepest - around <= -BREAKDOWN_BELOW, "the breakdown is only %.1f dB below the theme" %
          (around - deepest))
    i = order.index(args.build)
    a, b = bounds[i], bounds[i + 1]
    bar = (b - a) // 4
    bars = [segment_loudness(momentary, (a + k * bar) / RATE, (a + (k + 1) * bar) / RATE) for k in range(4)]
    build = position_loudness[args.build]
    print("build                bars %s LUFS, rise %+.1f dB (at least %.0f); return %.1f against %.1f" %
          (" ".join("%.1f" % v for v in bars), bars[3] - bars[0], BUILD_RISE,
           position_loudness[after], build))
    check(bars[3] - bars[0] >= BUILD_RISE, "the build rises only %.1f dB" % (bars[3] - bars[0]))
    check(position_loudness[after] >= build, "the return is quieter than the build")

    print()
    print("note ends and starts at silence (own side): channel, cuts to silence, largest step,"
          " cuts above %d; starts from silence, largest first value" % CUT_STEP_MAX)
    for c in range(CHANNELS):
        found = cuts(own[c])
        largest = int(found.max()) if len(found) else 0
        above = int(np.sum(found > CUT_STEP_MAX))
        begins = onsets(own[c])
        print("  %d %-6s  %4d  %5d  %4d    %4d  %5d" %
              (c, names.get(c, "-"), len(found), largest, above, len(begins),
               int(begins.max()) if len(begins) else 0))
        check(above == 0, "channel %d: %d cuts to silence above a step of %d (largest %d)" %
              (c, above, CUT_STEP_MAX, largest))

    print()
    scenes = [int(v) for v in args.scenes.split(",")] if args.scenes else []
    ratios = onset_ratios(mix, [starts[p] / RATE for p in scenes])
    print("scene starts: position, time, onset against the local median (at least %.0f)" % ONSET_RATIO_MIN)
    for p, ratio in zip(scenes, ratios):
        print("  %2d  %7.3f s  %5.1f" % (p, starts[p] / RATE, ratio))
        check(ratio >= ONSET_RATIO_MIN, "position %d: the scene starts on an onset only %.1f times the local median" %
              (p, ratio))

    print()
    print("jumps over a sounding note at note starts, sample changes, volume sets and cuts (own"
          " side, larger than %d and %.0f times the waveform's own steps): channel, count, largest,"
          " first times" % (JUMP_FLOOR, JUMP_RATIO))
    for c in range(CHANNELS):
        found = jumps(own[c], event_frames(image, c, order, starts, row_frames))
        print("  %d %-6s  %4d  %5d  %s" % (c, names.get(c, "-"), len(found), max([j[1] for j in found], default=0),
                                          " ".join("%.3f" % (j[0] / RATE) for j in found[:12])))
        check(not found, "channel %d: %d jumps over a sounding note (at %s s)" %
              (c, len(found), ", ".join("%.3f" % (j[0] / RATE) for j in found)))

    print()
    print("steps at volume-slide ticks (own side, larger than %d and %.0f times the other steps"
          " within %d frames): channel, count, largest, first times" % (JUMP_FLOOR, JUMP_RATIO, SLIDE_WINDOW))
    for c in range(CHANNELS):
        found = slide_steps(own[c], slide_tick_frames(image, c, order, starts, row_frames))
        print("  %d %-6s  %4d  %5d  %s" % (c, names.get(c, "-"), len(found), max([j[1] for j in found], default=0),
                                          " ".join("%.3f" % (j[0] / RATE) for j in found[:12])))
        check(not found, "channel %d: %d steps at volume-slide ticks (at %s s)" %
              (c, len(found), ", ".join("%.3f" % (j[0] / RATE) for j in found[:40])))

    print()
    harmony, breaks = read_score(args.score)
    marked = [(p, r) for p, r in sorted(breaks)]
    print("bar lines: the lowest 10 ms level in the 100 ms before each downbeat against the median"
          " of the bar before (at least -%.0f dB; %d marked breaks, at most %d)" %
          (BAR_DEPTH_MAX, len(marked), BREAKS_MAX))
    check(len(marked) <= BREAKS_MAX, "the score marks %d breaks, more than %d" % (len(marked), BREAKS_MAX))
    holes, deepest_hole, lines = [], 0.0, 0
    for i, position in enumerate(order):
        pattern = image[952 + position]
        for bar_row in range(0, ROWS, BAR_ROWS):
            downbeat = starts[position] + bar_row * row_frames
            if downbeat == 0 or downbeat - BAR_ROWS * row_frames < 0:
                continue
            lines += 1
            bar = level_windows(mix, downbeat - BAR_ROWS * row_frames, downbeat)
            before = level_windows(mix, downbeat - BAR_BEFORE, downbeat)
            depth = float(before.min() - np.median(bar))
            if (pattern, bar_row) in breaks:
                print("  marked break before position %d row %d (%.2f s): %+.1f dB" %
                      (position, bar_row, downbeat / RATE, depth))
                continue
            deepest_hole = min(deepest_hole, depth)
            if depth < -BAR_DEPTH_MAX:
                holes.append((downbeat / RATE, depth))
    print("  %d of %d bar lines deeper than %.0f dB (deepest %+.1f dB)%s" %
          (len(holes), lines, BAR_DEPTH_MAX, deepest_hole,
           ": " + " ".join("%.2f" % h[0] for h in holes[:16]) if holes else ""))
    check(not holes, "%d bar lines fall more than %.0f dB below their bar (at %s s)" %
          (len(holes), BAR_DEPTH_MAX, ", ".join("%.2f" % h[0] for h in holes)))
    runs = [(s, n) for s, n in silence_runs(mix) if n > SILENCE_MAX and s + n < len(mix)]
    longest = max([n for _s, n in runs], default=0)
    print("digital silence longer than %.0f ms before the end: %d runs (longest %.1f ms)%s" %
          (SILENCE_MAX / RATE * 1000, len(runs), longest / RATE * 1000,
           ": " + " ".join("%.2f" % (s / RATE) for s, _n in runs[:16]) if runs else ""))
    check(not runs, "%d runs of digital silence longer than 5 ms (at %s s)" %
          (len(runs), ", ".join("%.2f" % (s / RATE) for s, _n in runs)))

    # Pitches, from the cells as the replayer reads them: the tuning offset of the
    # song is the bass's (the mean distance of its notes from the equal-tempered grid).
    lead_rows = channel_rows(image, args.lead, order)
    chord_rows = channel_rows(image, args.chords, order)
    bass_rows = channel_rows(image, args.bass, order)
    bass_notes = [frequency(q, loop) for _p, _r, start, q, _a, loop in bass_rows if start and frequency(q, loop) > 0]
    cents = [12.0 * np.log2(f / 440.0) for f in bass_notes]
    offset = float(np.angle(np.mean(np.exp(2j * np.pi * np.array(cents)))) / (2 * np.pi)) if cents else 0.0
    deviations = []
    for (position, r, start, q, _a, loop) in lead_rows:
        f = frequency(q, loop)
        if start and f > 0:
            s = semitones(f, offset)
            deviations.append((abs(s - round(s)) * 100.0, position, r, f))
    worst = max(deviations, default=(0.0, 0, 0, 0.0))
    out_of_tune = [d for d in deviations if d[0] > TUNING_MAX]
    print("tuning: the bass's grid lies %+.1f cents from A 440; lead notes off it by at most %.1f cents"
          " (at most %.0f; %d of %d beyond)" % (offset * 100.0, worst[0], TUNING_MAX, len(out_of_tune), len(deviations)))
    check(not out_of_tune, "%d lead notes more than %.0f cents off the bass's tuning (first at position %d row %d, %.1f cents)" %
          ((len(out_of_tune), TUNING_MAX) + (out_of_tune[0][1:3] + (out_of_tune[0][0],) if out_of_tune else (0, 0, 0.0))))

    wrong = []
    for (position, r, _start, q, arpeggio, loop) in chord_rows:
        chord = chord_at(harmony, image[952 + position], r)
        if chord is None or q <= 0 or levels_by_row(own[args.chords], starts[position] + r * row_frames, row_frames) <= SILENT_DB:
            continue
        names_here = {pitch_name(f, offset) for f in arpeggio_frequencies(q, arpeggio, loop) if f > 0}
        classes = {NOTE_NAMES.index(n) for n in names_here}
        if not classes <= chord[1]:
            wrong.append((position, r, "%s against %s" % ("-".join(sorted(names_here)), chord[0])))
    for (position, r, start, q, _a, loop) in bass_rows:
        chord = chord_at(harmony, image[952 + position], r)
        f = frequency(q, loop)
        if chord is None or not start or f <= 0 or r % 4:
            continue
        if NOTE_NAMES.index(pitch_name(f, offset)) not in chord[1]:
            wrong.append((position, r, "bass %s against %s" % (pitch_name(f, offset), chord[0])))
    # Runs of rows with the same fault, as "position P rows A-B: ...".
    runs = []
    for position, r, text in sorted(wrong):
        if runs and runs[-1][0] == position and runs[-1][2] == r - 1 and runs[-1][3] == text:
            runs[-1][2] = r
        else:
            runs.append([position, r, r, text])
    stretches = ["position %d %s: %s" % (position, "row %d" % a if a == b else "rows %d-%d" % (a, b), text)
                 for position, a, b, text in runs]
    print("harmony: arpeggio ticks and bass notes on the beats outside the chord the score names: %d rows%s" %
          (len(wrong), "".join("\n  " + s for s in stretches)))
    check(not wrong, "%d rows of chord tones or bass notes outside the harmony (%s)" % (len(wrong), "; ".join(stretches)))

    themes = [int(v) for v in args.themes.split(",")] if args.themes else []
    # The top tone of the arpeggio a chord note plays: the highest over the rows of
    # that note (its first row and the rows of a fade play the root alone).
    tops, span = [0.0] * len(chord_rows), []
    for i, (_p, _r, start, cq, arpeggio, cloop) in enumerate(chord_rows + [(0, 0, True, 0, 0, 0)]):
        if start and span:
            top = max(max(arpeggio_frequencies(chord_rows[k][3], chord_rows[k][4], chord_rows[k][5])) for k in span)
            for k in span:
                tops[k] = top
            span = []
        if i < len(chord_rows):
            span.append(i)
    above = total_notes = 0
    for (lp, lr, start, q, _a, loop), top in zip(lead_rows, tops):
        if lp not in themes or not start or frequency(q, loop) <= 0 or top <= 0:
            continue
        total_notes += 1
        above += frequency(q, loop) > top * 2 ** (0.5 / 12)
    share = above / total_notes if total_notes else 0.0
    print("lead register: %d of %d lead notes in the themes (positions %s) above the arpeggio's top tone: %.0f %%"
          " (at least %.0f %%)" % (above, total_notes, args.themes, share * 100, LEAD_OVER_CHORDS_MIN * 100))
    check(share >= LEAD_OVER_CHORDS_MIN, "only %.0f %% of the lead's notes in the themes lie above the chords" % (share * 100))

    print()
    print("pos  >1kHz  >4kHz  treble L-R  loudest 3 s  drums-lead  chord crest")
    full_band, loudest = [], {}
    crest_positions = [int(v) for v in args.crest.split(",")] if args.crest else []
    for i, p in enumerate(order):
        a, b = bounds[i], bounds[i + 1]
        mono = mix[a:b].astype(np.float64).sum(axis=1)
        hi, whole = band_energy(mono, TREBLE_FROM)
        hi4, _w = band_energy(mono, 4000.0)
        left_hi, _l = band_energy(mix[a:b, 0], BALANCE_FROM)
        right_hi, _r = band_energy(mix[a:b, 1], BALANCE_FROM)
        treble_lr = db(left_hi) - db(right_hi)
        values = [s for t, s in short_term if t - 3.0 >= a / RATE - 1e-6 and t <= b / RATE + 1e-6]
        loudest[p] = max(values, default=-120.0)
        plays = {c: rms_db(own[c][a:b]) > SILENT_DB for c in range(CHANNELS)}
        is_full = p in drum_set and all(plays.values())
        drums_text = crest_text = "     -"
        if is_full:
            full_band.append(p)
            share_hi = hi / whole if whole else 0.0
            check(share_hi >= TREBLE_SHARE_MIN, "position %d: only %.1f %% of the energy above 1 kHz" % (p, share_hi * 100))
            drums_lead = rms_db(own[args.drums][a:b]) - rms_db(own[args.lead][a:b])
            drums_text = "%+6.1f" % drums_lead
            check(abs(drums_lead) <= DRUMS_LEAD_WITHIN, "position %d: the drums lie %.1f dB from the lead" % (p, drums_lead))
        if p in crest_positions:
            chords_own = own[args.chords][a:b].astype(np.float64)
            count = len(chords_own) // BAR_WINDOW
            envelope = np.mean(np.square(chords_own[:count * BAR_WINDOW].reshape(count, BAR_WINDOW)), axis=1)
            crest = db(envelope.max()) - db(envelope.mean())
            crest_text = "%5.1f" % crest
            check(crest >= CREST_MIN, "position %d: the chords' crest is only %.1f dB" % (p, crest))
        check(abs(treble_lr) <= TREBLE_LR_MAX, "position %d: above 1.5 kHz left and right differ by %.1f dB" % (p, treble_lr))
        print("%3d  %5.1f  %5.1f    %+5.1f       %6.1f      %s      %s%s" %
              (p, 100 * hi / whole if whole else 0.0, 100 * hi4 / whole if whole else 0.0, treble_lr, loudest[p],
               drums_text, crest_text, "" if is_full else "   (not full band)"))
    returns = [int(v) for v in args.return_.split(",")]
    peak_return = max(loudest[p] for p in returns)
    others = {p: v for p, v in loudest.items() if p not in returns}
    top_other = max(others, key=others.get)
    print("return: loudest 3 s %.1f LUFS, %+.1f LU above the loudest other position (%d, %.1f; at least %.0f)" %
          (peak_return, peak_return - others[top_other], top_other, others[top_other], RETURN_ABOVE))
    check(peak_return - others[top_other] >= RETURN_ABOVE,
          "the return's loudest 3 s are only %.1f LU above position %d's" % (peak_return - others[top_other], top_other))

    print()
    if failures:
        for text in failures:
            print("FAIL " + text)
        return 1
    print("every bound holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
