#!/usr/bin/python3
"""Song pass CPU time of tools/render against bench/players/player_bench (libopenmpt and
libxmp), paired runs in turns, each to /dev/null: median and min-max of each player's
process CPU time (user + system) and of the ratios render / other within each turn.

Usage: song_pass.py BUILD_DIR [RUNS] [MODULE SECONDS ...]
Without modules: the embedded module (assets/tolvenmere.mod) for 122.88 s.
Another build's render can take part as "before" with BEFORE_RENDER=path."""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run_cpu(command):
    """(CPU seconds, stdout) of one run, from the child's rusage."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = process.stdout.read()
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command} failed: {err.decode()}")
    return usage.ru_utime + usage.ru_stime, out.decode()


def spread(values):
    return f"{statistics.median(values):.4f} ({min(values):.4f}-{max(values):.4f})"


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    rest = sys.argv[3:]
    modules = [(rest[i], rest[i + 1]) for i in range(0, len(rest), 2)] or [
        (os.path.join(HERE, "..", "..", "assets", "tolvenmere.mod"), "122.88")]
    render = os.path.join(build, "tools", "render", "render")
    player = os.path.join(build, "bench", "players", "player_bench")
    before = os.environ.get("BEFORE_RENDER")
    for module, seconds in modules:
        commands = {
            "render": [render, "--module", module, seconds, "/dev/null"],
            "openmpt": [player, "openmpt", module, "/dev/null"],
            "xmp": [player, "xmp", module, "/dev/null"],
        }
        if before:
            commands["before"] = [before, "--module", module, seconds, "/dev/null"]
        times = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                times[name].append(run_cpu(command)[0])
        print(f"{os.path.basename(module)} ({seconds} s), {runs} turns, CPU seconds:")
        for name in commands:
            print(f"  {name:8} {spread(times[name])}")
        for other in [n for n in commands if n != "render"]:
            ratios = [a / b for a, b in zip(times["render"], times[other])]
            print(f"  render / {other:8} {spread(ratios)}")


main()
