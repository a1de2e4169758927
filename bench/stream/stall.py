"""Stalls met by stall_client (the intro's audio output fed with a frame counter), as a
table of cases: who is stopped (the client, PulseAudio, pipewire-pulse, the pipewire
daemon, the whole server, several of them at once), when and for how long. Each case
records the sink's monitor and prints what reached the server: the first frame heard,
and at each break in the count the last frame before it, the first after it, the frames
missing or repeated, and the silence between.

    PYTHONPATH=tests /usr/bin/python3 bench/stream/stall.py BUILD_DIR [CASE ...]

STALL_CLIENT names another client to run instead (the same source built against another
version of src/music/audio_output.cpp, or pacat_counter.py: pacat at 40 ms fed with the
same counter, for a comparison).
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy

from introtest.process import PrivateFolders, environment
from introtest.servers import PipeWireServer, PulseServer
from introtest.sound import RATE, Recording

# name: (server, who is stopped, stop at seconds, stopped for seconds)
CASES = {
    "client-pulse-6": ("pulse", "client", 3.0, 6.0),
    "client-pulse-12": ("pulse", "client", 3.0, 12.0),
    "client-pipewire-12": ("pipewire", "client", 3.0, 12.0),
    "pulse-12": ("pulse", "pulseaudio", 3.0, 12.0),
    "pulse-30": ("pulse", "pulseaudio", 3.0, 30.0),
    "pipewire-pulse-12": ("pipewire", "pipewire-pulse", 3.0, 12.0),
    "pipewire-15": ("pipewire", "pipewire", 3.0, 15.0),
    "pipewire-30": ("pipewire", "pipewire", 3.0, 30.0),
    "pipewire-both-12": ("pipewire", "pipewire+pipewire-pulse", 3.0, 12.0),
    "pipewire-all-12": ("pipewire", "client+server", 3.0, 12.0),
    "pulse-all-12": ("pulse", "client+server", 3.0, 12.0),
    "none": ("pulse", "client", 3.0, 0.0),
    "none-pipewire": ("pipewire", "client", 3.0, 0.0),
}
AFTER = 4.0  # seconds recorded after the continue
MAX_BREAKS = 12  # breaks listed per case


def counts(frames):
    """Frame numbers of the non-silent frames, and where they are in the recording."""
    loud = numpy.flatnonzero((frames != 0).any(axis=1))
    values = (frames[loud, 0].astype(numpy.int64) & 0xFFFF) | (
        ((frames[loud, 1].astype(numpy.int64) & 0xFFFF) - 1) << 16)
    return values, loud


def report(frames, continued_at):
    values, places = counts(frames)
    if not len(values):
        print("  nothing heard")
        return
    print(f"  first frame heard: {values[0]} at recording frame {places[0]}; "
          f"last {values[-1]}; {len(values)} heard")
    breaks = numpy.flatnonzero((numpy.diff(values) != 1) | (numpy.diff(places) != 1))
    if len(breaks) > MAX_BREAKS:
        print(f"  {len(breaks)} breaks; the first {MAX_BREAKS}:")
    for b in breaks[:MAX_BREAKS]:
        before, after = int(values[b]), int(values[b + 1])
        silence = int(places[b + 1] - places[b] - 1)
        kind = (f"{after - before - 1} missing" if after > before
                else f"{before - after + 1} repeated")
        print(f"  break after frame {before}: next {after} ({kind}), {silence} silent "
              f"frames ({silence / RATE:.3f} s), sound back at recording frame "
              f"{int(places[b + 1])} ({(int(places[b + 1]) - continued_at) / RATE:+.3f} s "
              f"from the continue)")


def run(build, name):
    server_kind, stopped, stop_at, stop_for = CASES[name]
    client = os.environ.get("STALL_CLIENT") or os.path.join(build, "bench", "stream", "stall_client")
    make = PulseServer if server_kind == "pulse" else PipeWireServer
    print(f"{name}: {stopped} stopped at {stop_at} s for {stop_for} s on {server_kind}",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, \
            make(sink="stall_" + server_kind) as server, \
            Recording(server, folder) as recording, PrivateFolders("stall-client-") as own:
        time.sleep(0.5)
        env = environment(own, server.env())
        process = subprocess.Popen([client, str(stop_at + stop_for + AFTER)], env=env,
                                   stdout=subprocess.PIPE, text=True)
        time.sleep(stop_at)
        pids = []
        for name in stopped.split("+"):  # several at once: "pipewire+pipewire-pulse"
            if name == "client":
                pids.append(process.pid)
            elif name == "server":  # every process of the server
                pids += ([server.process.pid] if server_kind == "pulse"
                         else [p.pid for p in server.processes])
            elif name == "pulseaudio":
                pids.append(server.process.pid)
            else:
                pids += [p.pid for p in server.processes if os.path.basename(p.args[0]) == name]
        recorded_at_stop = len(recording.frames())
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        time.sleep(stop_for)
        continued_at = len(recording.frames())
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
        made, _ = process.communicate(timeout=stop_at + stop_for + AFTER + 30)
        status = process.returncode
        time.sleep(1.0)  # for the recording to catch up
        frames = recording.stop()
        print("  client " + made.strip())
        print(f"  client status {status}; recording frames at stop {recorded_at_stop}, at "
              f"continue {continued_at}")
        report(frames, continued_at)


def main():
    build = sys.argv[1]
    for name in sys.argv[2:] or CASES:
        run(build, name)


if __name__ == "__main__":
    main()
