"""A long run of the real intro: on a private Xvfb, playing into a null sink of a private
PulseAudio, for more than two passes of the song. The sink's monitor must carry the
offline render of the looped song frame for frame, and the intro's resident memory must
stay flat. Not part of the default test run (it takes more than five minutes); run it
through scripts/soak.sh.

    INTRO_BINARY=... RENDER_BINARY=... python3 soak.py [MUSIC_SECONDS]
"""
import os
import sys
import tempfile
import time

import numpy

from introtest.intro import Intro
from introtest.process import require
from introtest.servers import PulseServer
from introtest.sound import RATE, Recording, align, first_sound, render
from introtest.x import XServer

SONG_PASS = 122.88         # seconds of one pass of the song
MUSIC_SECONDS = 300.0      # of recorded music by default: about 2.4 passes
SAMPLE_EVERY = 2.0         # seconds between two readings of the resident memory
# The memory check starts after one pass of the song, once every scene has been drawn
# (each new picture makes the software rasteriser build new code and buffers) and the
# song has looped once; from then on nothing may grow.
SETTLE = SONG_PASS + 10.0
# The most the resident memory may vary after SETTLE. The high-water mark still steps up
# by a few tens of KiB now and then as the allocator's free lists fragment (156 KiB over
# the last 170 s of a 300 s run); a leak in the frame loop, at hundreds of frames a
# second, would add MiBs.
RSS_SPREAD_KIB = 512
# glibc hands freed memory back to the system and takes it again as the rasteriser's
# per-frame buffers come and go, which moves VmRSS up and down by a few MiB from one
# sample to the next. With trimming off and large blocks kept in the heap, VmRSS is the
# high-water mark of what the process holds: it rises only when the process needs more
# memory than ever before, which is what a leak does, frame after frame.
KEEP_FREED_MEMORY = {"GLIBC_TUNABLES": "glibc.malloc.trim_threshold=4294967295:"
                                       "glibc.malloc.mmap_threshold=33554432"}
FRAME_BYTES = 4


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS line")


def recorded_music_seconds(path, start):
    """Seconds of music in the recording file, or 0 before its first sound."""
    if start is None:
        return 0.0
    return (os.path.getsize(path) // FRAME_BYTES - start) / RATE


def find_first_sound(path):
    with open(path, "rb") as raw:
        data = raw.read()
    usable = len(data) - len(data) % FRAME_BYTES
    return first_sound(numpy.frombuffer(data[:usable], dtype="<i2").reshape(-1, 2))


def soak(music_seconds):
    require(music_seconds > 2 * SONG_PASS, "the soak must outlast two passes of the song")
    failures = []
    with PulseServer(sink="intro_soak") as server, \
            tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, XServer() as x:
        samples = []  # (seconds since the start, VmRSS in KiB)
        with Recording(server, folder) as recording:
            with Intro(x.name, env=dict(server.env(), **KEEP_FREED_MEMORY)) as intro:
                started = time.monotonic()
                window = x.wait_window()
                start = None
                # The null sink plays at the pace of its clock; allow it to fall behind.
                deadline = started + music_seconds * 1.5 + 60
                while True:
                    require(intro.running(), "the intro ended by itself")
                    require(recording.process.poll() is None, "parec ended")
                    require(time.monotonic() < deadline, "the music fell too far behind")
                    samples.append((time.monotonic() - started,
                                    resident_kib(intro.process.pid)))
                    if start is None:
                        start = find_first_sound(recording.path)
                    heard = recorded_music_seconds(recording.path, start)
                    if heard >= music_seconds:
                        break
                    if len(samples) % 15 == 0:
                        print(f"{samples[-1][0]:6.0f} s: {heard:6.1f} s of music, VmRSS "
                              f"{samples[-1][1]} KiB", flush=True)
                    time.sleep(SAMPLE_EVERY)
                recorded = recording.stop()
                wall = time.monotonic() - started
                x.press(window, "Escape")
                status = intro.wait()
                output = intro.output()

        if status != 0:
            failures.append(f"exit status {status}")
        if output:
            failures.append(f"printed {output[:200]!r}")

        start = first_sound(recorded)
        music = recorded[start:]
        expected = render(len(music) / RATE + 2.0, folder)
        offset = align(music, expected)
        if offset is None:
            failures.append("the first second of music is nowhere in the render")
            mismatches = len(music)
        else:
            expected = expected[offset:offset + len(music)]
            if len(expected) != len(music):
                failures.append("the render is shorter than the recording")
            mismatch = numpy.flatnonzero((music[:len(expected)] != expected).any(axis=1))
            mismatches = len(mismatch)
            if mismatches:
                at = int(mismatch[0])
                failures.append(f"{mismatches} of {len(music)} frames differ from the "
                                f"render, the first at {at / RATE:.4f} s of music")

    early = [kib for seconds, kib in samples if seconds >= 10.0]
    settled = [kib for seconds, kib in samples if seconds >= SETTLE]
    spread = max(settled) - min(settled)
    if spread > RSS_SPREAD_KIB:
        failures.append(f"resident memory varied by {spread} KiB after {SETTLE:.0f} s")

    print(f"wall time {wall:.1f} s; music recorded {len(music) / RATE:.2f} s "
          f"({len(music) / RATE / SONG_PASS:.2f} passes of the song), aligned at render "
          f"frame {offset}, {len(music) - mismatches} of {len(music)} frames match")
    print(f"VmRSS: {len(samples)} samples every {SAMPLE_EVERY:.0f} s; first {samples[0][1]} "
          f"KiB; after 10 s min {min(early)} KiB, max {max(early)} KiB; after {SETTLE:.0f} s "
          f"({len(settled)} samples) min {min(settled)} KiB, max {max(settled)} KiB, spread "
          f"{spread} KiB (bound {RSS_SPREAD_KIB} KiB); last {samples[-1][1]} KiB")
    for failure in failures:
        print("FAIL:", failure)
    print("soak passed" if not failures else "soak FAILED", flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(soak(float(sys.argv[1]) if len(sys.argv) > 1 else MUSIC_SECONDS))
