#!/usr/bin/python3
"""pacat, fed with stall_client's frame counter, as a client for stall.py to compare with
(STALL_CLIENT=bench/stream/pacat_counter.py): pacat --latency-msec=40 (or PACAT_ARGS) plays
raw 48 kHz s16le stereo from a pipe that this script fills with frame numbers, in
stall_client's coding (left: the number's low 16 bits, right: its upper bits plus one),
as fast as pacat takes them, for the given seconds.

    pacat_counter.py SECONDS
"""
import os
import subprocess
import sys
import time

import numpy

CHUNK = 960  # frames per write to the pipe

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
extra = os.environ.get("PACAT_ARGS", "--latency-msec=40").split()
pacat = subprocess.Popen(["pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                          *extra], stdin=subprocess.PIPE)
made = 0
end = time.monotonic() + seconds
try:
    while time.monotonic() < end:
        numbers = numpy.arange(made, made + CHUNK, dtype=numpy.int64)
        frames = numpy.empty((CHUNK, 2), dtype="<u2")
        frames[:, 0] = numbers & 0xFFFF
        frames[:, 1] = (numbers >> 16) + 1
        pacat.stdin.write(frames.tobytes())
        pacat.stdin.flush()
        made += CHUNK
except BrokenPipeError:
    pass  # pacat ended (its connection lost): what it said is on stderr
pacat.kill()
pacat.wait()
print(f"made {made} frames (into pacat's pipe)")
