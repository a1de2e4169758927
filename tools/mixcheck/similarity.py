#!/usr/bin/python3
"""similarity: how alike the song's positions sound, as a table of time-aligned chroma
correlations for every pair of positions of one pass of the offline render.

Chroma: every CHROMA_HOP frames, the magnitude spectrum of CHROMA_FFT frames of the mix
(mono) folded onto the twelve pitch classes (bins from LOW_HZ to HIGH_HZ, each to its
nearest semitone of A = 440 Hz), normalised to unit length. Two positions are compared
frame by frame from their first frame on: the table holds the Pearson correlation of
their two chroma sequences (time x 12), 1 for the same notes at the same times. It
also lists the patterns the order table plays, so that a repeat shows as such.

    /usr/bin/python3 tools/mixcheck/similarity.py --render RENDER --module MODULE
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
SECONDS = "122.88"
TICK_FRAMES = 960
CHROMA_FFT, CHROMA_HOP = 4096, 2400          # 85 ms frames every 50 ms
LOW_HZ, HIGH_HZ = 60.0, 5000.0
SHOW_ABOVE = 0.8


def chroma(x):
    count = (len(x) - CHROMA_FFT) // CHROMA_HOP
    freqs = np.fft.rfftfreq(CHROMA_FFT, 1.0 / RATE)
    use = (freqs >= LOW_HZ) & (freqs <= HIGH_HZ)
    pitch_class = (np.round(12 * np.log2(freqs[use] / 440.0)).astype(int) + 9) % 12
    fold = np.zeros((use.sum(), 12))
    fold[np.arange(use.sum()), pitch_class] = 1.0
    window = np.hanning(CHROMA_FFT)
    out = np.empty((count, 12))
    for i in range(count):
        frame = x[i * CHROMA_HOP:i * CHROMA_HOP + CHROMA_FFT] * window
        out[i] = np.abs(np.fft.rfft(frame))[use] @ fold
    norms = np.linalg.norm(out, axis=1, keepdims=True)
    return out / np.maximum(norms, 1e-9)


def main():
    parser = argparse.ArgumentParser(description="Time-aligned chroma correlation of the song's positions.")
    parser.add_argument("--render", required=True)
    parser.add_argument("--module", required=True)
    args = parser.parse_args()
    with open(args.module, "rb") as f:
        image = f.read()
    song_length = image[950]
    with tempfile.TemporaryDirectory(prefix="similarity.") as scratch:
        wav = os.path.join(scratch, "mix.wav")
        for command in ([args.render, "--module", args.module, SECONDS, wav],
                        [args.render, "--module", args.module, "--rows", SECONDS, "-"]):
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                sys.stderr.write(done.stderr)
                return 2
        rows = done.stdout
        x = np.fromfile(wav, dtype="<i2", offset=44).reshape(-1, 2).astype(np.float64).mean(axis=1)
    starts = {}
    for line in rows.splitlines():
        frame, position, _pattern, _row = (int(v) for v in line.split())
        starts.setdefault(position, frame + (TICK_FRAMES if frame > 0 else 0))
    bounds = [starts[p] for p in range(song_length)] + [len(x)]
    length = min(b - a for a, b in zip(bounds, bounds[1:]))
    sequences = [chroma(x[bounds[p]:bounds[p] + length]).ravel() for p in range(song_length)]
    table = np.corrcoef(np.array(sequences))
    print("similarity: %s, %d positions; patterns %s" %
          (args.module, song_length, " ".join(str(image[952 + p]) for p in range(song_length))))
    print("time-aligned chroma correlation of every pair of positions")
    print("pos " + "".join("%5d" % p for p in range(song_length)))
    for i in range(song_length):
        print("%3d " % i + "".join("   --" if i == j else "%5.2f" % table[i, j] for j in range(song_length)))
    pairs = sorted(((table[i, j], i, j) for i in range(song_length) for j in range(i + 1, song_length)),
                   reverse=True)
    print("pairs above %.1f: %s" % (SHOW_ABOVE, ", ".join("%d-%d %.2f" % (i, j, v) for v, i, j in pairs
                                                         if v > SHOW_ABOVE) or "none"))
    print("most alike: %s" % ", ".join("%d-%d %.2f" % (i, j, v) for v, i, j in pairs[:6]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
