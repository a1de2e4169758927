#!/usr/bin/python3
"""tone: one held note of one sample of a module, played alone by the offline render,
and how much of its energy lies outside the harmonics the instrument is meant to have.

The module is copied with its song cut to one pattern that holds the note on channel 0
(no effect, the sample's own volume) for 64 rows; the render of that copy is measured
from 1 s to 5 s with a Hann window: the energy within HALF_WIDTH Hz of harmonics 1 to
H of the note's frequency is the intended part, the rest (images of the mixer's
nearest-byte playback, aliases, quantisation) is printed in dB below the whole, with
the strongest peaks outside. The frequency is the mixer's: step = 73 x 65536 / period
per output frame over a cycle of the sample's loop length.

A one-shot sample (a drum) is measured as a hit instead: the time from the peak of its
ENVELOPE_MS RMS envelope until the envelope stays 40 dB below that peak, and the
strongest frequency in its first 30 ms and from 60 ms to 160 ms (a kick's pitch drop).

    /usr/bin/python3 tools/mixcheck/tone.py --render RENDER --module MODULE --sample 5 \\
        --note E-3 --harmonics 18
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
PATTERN_START = 1084
NOTES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
PERIODS = [[1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907],
           [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453],
           [428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226],
           [214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113],
           [107, 101, 95, 90, 85, 80, 76, 71, 67, 64, 60, 57]]
STEP_CLOCK = 73 * 65536
ENVELOPE_MS = 5
HALF_WIDTH = 1.5         # Hz either side of a harmonic that count as that harmonic
FROM_S, TO_S = 1.0, 5.0


def one_note_module(image, sample, period):
    out = bytearray(image[:PATTERN_START])
    out[950] = 1                                   # song length
    out[952:1080] = bytes(128)                     # order: pattern 0 only
    pattern = bytearray(64 * 4 * 4)
    pattern[0:4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, (sample & 0x0F) << 4, 0])
    pattern[8:12] = bytes([0, 0, 0x0F, 0x06])      # speed 6 and tempo 125 on channels 2 and 3
    pattern[12:16] = bytes([0, 0, 0x0F, 0x7D])
    out += pattern
    sample_data = sum(2 * (image[20 + s * 30 + 22] << 8 | image[20 + s * 30 + 23]) for s in range(31))
    out += image[len(image) - sample_data:]
    return bytes(out)


def played_note(render, image, sample, note, seconds, scratch):
    """The note's period, and the left channel of `seconds` of the one-note module rendered."""
    period = PERIODS[int(note[2])][NOTES.index(note[:2])]
    module = os.path.join(scratch, "note.mod")
    wav = os.path.join(scratch, "note.wav")
    with open(module, "wb") as f:
        f.write(one_note_module(image, sample, period))
    done = subprocess.run([render, "--module", module, str(seconds), wav],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        sys.exit(2)
    left = np.fromfile(wav, dtype="<i2", offset=44).reshape(-1, 2)[:, 0]
    return period, left.astype(np.float64)


def measure(render, image, sample, note, harmonics, scratch):
    period, x = played_note(render, image, sample, note, 6, scratch)
    x = x[int(FROM_S * RATE):int(TO_S * RATE)]
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    freqs = np.fft.rfftfreq(len(x), 1.0 / RATE)
    h = 20 + (sample - 1) * 30
    loop = 2 * (image[h + 28] << 8 | image[h + 29])
    cycle = loop if loop > 2 else 2 * (image[h + 22] << 8 | image[h + 23])
    f0 = (STEP_CLOCK // period) / 65536.0 * RATE / cycle
    inside = np.zeros(len(freqs), dtype=bool)
    for k in range(1, harmonics + 1):
        inside |= np.abs(freqs - k * f0) <= HALF_WIDTH
    total = spectrum.sum()
    outside_db = 10 * np.log10(spectrum[~inside].sum() / total)
    outside = np.nonzero(~inside)[0]
    strongest = outside[np.argsort(spectrum[outside])[::-1][:5]]
    return f0, cycle, outside_db, [(freqs[i], 10 * np.log10(spectrum[i] / total)) for i in sorted(strongest)]


def hit(render, image, sample, note, scratch):
    """Decay time to -40 dB (ms) and the strongest frequency early and late in the hit."""
    _, x = played_note(render, image, sample, note, 2, scratch)
    width = RATE * ENVELOPE_MS // 1000
    count = len(x) // width
    envelope = 10 * np.log10(np.mean(np.square(x[:count * width].reshape(count, width)), axis=1) + 1e-9)
    peak = int(np.argmax(envelope))
    above = np.nonzero(envelope >= envelope[peak] - 40.0)[0]
    decay_ms = (above[-1] + 1 - peak) * ENVELOPE_MS

    def strongest(a_ms, b_ms):
        part = x[a_ms * RATE // 1000:b_ms * RATE // 1000]
        spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part)), 8 * len(part)))
        return np.fft.rfftfreq(8 * len(part), 1.0 / RATE)[int(np.argmax(spectrum))]

    return decay_ms, strongest(0, 30), strongest(60, 160)


def main():
    parser = argparse.ArgumentParser(description="Energy of a held note outside its harmonics.")
    parser.add_argument("--render", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--sample", type=int, required=True)
    parser.add_argument("--note", required=True, help="C-0 to B-4")
    parser.add_argument("--harmonics", type=int, default=0, help="the partials it is meant to have")
    args = parser.parse_args()
    with open(args.module, "rb") as f:
        image = f.read()
    h = 20 + (args.sample - 1) * 30
    if (image[h + 28] << 8 | image[h + 29]) <= 1:
        with tempfile.TemporaryDirectory(prefix="tone.") as scratch:
            decay_ms, early, late = hit(args.render, image, args.sample, args.note, scratch)
        print("sample %d on %s, a one-shot: 40 dB down %d ms after its peak; strongest at %.0f Hz"
              " in its first 30 ms, %.0f Hz from 60 to 160 ms" % (args.sample, args.note, decay_ms, early, late))
        return 0
    with tempfile.TemporaryDirectory(prefix="tone.") as scratch:
        f0, cycle, outside_db, peaks = measure(args.render, image, args.sample, args.note,
                                               args.harmonics, scratch)
    print("sample %d on %s: %d-byte cycle, %.1f Hz, %d harmonics: %.1f dB outside them" %
          (args.sample, args.note, cycle, f0, args.harmonics, outside_db))
    print("strongest outside: " + ", ".join("%.0f Hz %.1f dB" % p for p in peaks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
