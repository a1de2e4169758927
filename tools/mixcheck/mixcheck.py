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
speed 6, tempo 125. Own side: the output side a channel is panned to (channels 0 and 3
left, 1 and 2 right); a solo channel is measured there. Level: RMS in dB of full scale.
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

LEFT_CHANNELS = (0, 3)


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
        p = image[952 + position]
        named = set()
        for r in range(ROWS):
            at = PATTERN_START + ((p * ROWS + r) * CHANNELS + channel) * 4
            sample = (image[at] & 0xF0) | (image[at + 2] >> 4)
            if sample:
                named.add(sample)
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
    momentary = [(float(t), float(m)) for t, m in
                 re.findall(r"t:\s*([\d.]+)\s+TARGET:\S+ LUFS\s+M:\s*(-?[\d.]+|-inf)", text)]
    return integrated, lra, peak, momentary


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
    for position in order:
        p = image[952 + position]
        for r in range(ROWS):
            at = PATTERN_START + ((p * ROWS + r) * CHANNELS + channel) * 4
            sample = (image[at] & 0xF0) | (image[at + 2] >> 4)
            period = (image[at] & 0x0F) << 8 | image[at + 1]
            command, parameter = image[at + 2] & 0x0F, image[at + 3]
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
    for position in order:
        p = image[952 + position]
        for r in range(ROWS):
            at = PATTERN_START + ((p * ROWS + r) * CHANNELS + channel) * 4
            command, parameter = image[at + 2] & 0x0F, image[at + 3]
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
    parser.add_argument("--chords", type=int, default=1)
    parser.add_argument("--bass", type=int, default=2)
    parser.add_argument("--drums", type=int, default=3)
    parser.add_argument("--breakdown", default="8,9", help="positions of the breakdown")
    parser.add_argument("--build", type=int, default=10, help="position of the build")
    parser.add_argument("--scenes", default="1,2,3", help="positions on which a scene starts")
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
    integrated, lra, peak, momentary = ebur128(mix_wav)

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
    if failures:
        for text in failures:
            print("FAIL " + text)
        return 1
    print("every bound holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
