"""Runs the intro's benchmarks side by side with what a user would pick instead and prints
one table of ratios (also written to the file given with --results).

Usage: /usr/bin/python3 bench/bench.py BUILD_DIR [--runs N] [--results FILE]

Every figure is the median of several runs. CPU times come from the kernel's accounting:
rusage of ended processes, and the scheduler's nanosecond run times of running threads
(/proc/PID/task/TID/schedstat; the stat files count only in 10 ms ticks).
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import introtest  # noqa: E402  (private Xvfb, PulseAudio and PipeWire servers)

RATE = 48000
SONG_SECONDS = 122.88       # one pass of the embedded module's song
EMBEDDED = ("module_image", "banner_bmp", "cube_bmp", "strip_tile_a_bmp", "strip_tile_b_bmp",
            "font_bmp", "page_1_text", "page_2_text", "page_3_text", "page_4_text")
DRAW_TIMES = (4, 12, 20, 28, 60)  # seconds: fade-in, strips, box, banner and page, later page


def median(values):
    return statistics.median(values)


def cpu_of_run(command, env=None):
    """(user + system CPU seconds, stdout) of one run of a command to its end."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env)
    out, err = process.stdout.read(), process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {err.decode()}")
    return usage.ru_utime + usage.ru_stime, out.decode()


def thread_cpu(pid, tid):
    """CPU seconds one thread has run, from the scheduler's nanosecond count."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
        return int(schedstat.read().split()[0]) / 1e9


def process_cpu(pids):
    """CPU seconds of all the threads of the processes (threads that ended are not counted,
    so a figure is the difference of two readings over a window in which none end)."""
    total = 0.0
    for pid in pids:
        for name in os.listdir(f"/proc/{pid}/task"):
            try:
                total += thread_cpu(pid, int(name))
            except FileNotFoundError:
                pass
    return total


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


# The audio thread: not the main thread, not one of Mesa's (llvmpipe-N, the named
# "intro:..." helpers, and the unnamed ones it starts with the context). open_audio runs
# after the window and context exist, so the audio thread is the last one started; it
# sleeps in poll/ppoll, which /proc/TID/syscall shows and which confirms the choice.
POLL_CALLS = {"x86_64": ("7", "271"), "aarch64": ("73",)}


def audio_thread(pid):
    candidates = []
    for name in os.listdir(f"/proc/{pid}/task"):
        tid = int(name)
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            title = comm.read().strip()
        if tid != pid and not title.startswith("llvmpipe") and ":" not in title:
            candidates.append(tid)
    tid = max(candidates)
    calls = POLL_CALLS.get(platform.machine(), ())
    for _ in range(50):
        with open(f"/proc/{pid}/task/{tid}/syscall") as syscall:
            if syscall.read().split()[0] in calls:
                return tid
        time.sleep(0.01)
    raise RuntimeError(f"thread {tid} of the intro was never seen in poll")


class SwapCounter:
    """The file that libswap_counter.so keeps up to date in the program it is preloaded in."""

    def __init__(self, library):
        self.library = library
        handle, self.path = tempfile.mkstemp(prefix="intro-swaps-")
        os.close(handle)

    def env(self):
        return {"LD_PRELOAD": self.library, "SWAP_COUNTER_FILE": self.path}

    def read(self):
        """(swaps, first swap ns, last swap ns), all zero before the first swap."""
        with open(self.path, "rb") as record:
            data = record.read(24)
        if len(data) < 24:
            return 0, 0, 0
        return tuple(int.from_bytes(data[i:i + 8], "little") for i in (0, 8, 16))

    def close(self):
        os.unlink(self.path)


# 1. Replayer and mixer throughput ---------------------------------------------------------

def throughput(build, runs, scratch):
    module = os.path.join(HERE, "..", "assets", "tolvenmere.mod")
    render = os.path.join(build, "tools", "render", "render")
    player = os.path.join(build, "bench", "players", "player_bench")
    ours_frames = round(SONG_SECONDS * RATE)
    result = {}
    commands = {
        "intro": ([render, str(SONG_SECONDS), os.path.join(scratch, "intro.wav")], None),
        "libopenmpt": ([player, "openmpt", module, os.path.join(scratch, "openmpt.wav")], 0),
        "libxmp": ([player, "xmp", module, os.path.join(scratch, "xmp.wav")], 0),
    }
    # The three take turns, so that a change in the machine's load falls on all of them.
    times = {name: [] for name in commands}
    frames = {name: ours_frames for name in commands}
    for _ in range(runs):
        for name, (command, _) in commands.items():
            seconds, out = cpu_of_run(command)
            times[name].append(seconds)
            if name != "intro":
                frames[name] = int(out.split()[0])
    for name in commands:
        cpu = median(times[name])
        result[name] = {"cpu": cpu, "frames": frames[name], "fps": frames[name] / cpu}
    return result


def micro(build, runs):
    binary = os.path.join(build, "bench", "mixer", "mixer_micro")
    out = subprocess.run([binary, "--benchmark_format=json",
                          f"--benchmark_repetitions={max(runs, 3)}",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_min_time=0.2"],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        # ns of CPU per frame: items are frames (process_tick: the frames its ticks cover)
        ns_per_frame = 1e9 / bench["items_per_second"]
        figures[name] = {"ns_per_call": bench["cpu_time"], "ns_per_frame": ns_per_frame}
    return figures


# 2. Cost of playing -----------------------------------------------------------------------

def server_pids(server):
    if isinstance(server, introtest.PulseServer):
        return [server.process.pid]
    # pipewire, its session manager and pipewire-pulse; the bus is left out
    return [p.pid for p in server.processes[1:]]


def playing(build, runs, scratch, settle=3.0, window=8.0):
    intro = os.path.join(build, "src", "frame", "intro")
    wav = os.path.join(scratch, "intro.wav")
    result = {}
    for kind in ("PulseAudio", "pipewire-pulse"):
        server = introtest.PulseServer() if kind == "PulseAudio" else introtest.PipeWireServer()
        pids = server_pids(server)
        try:
            with introtest.XServer(1280, 1024) as xserver:
                figures = {"intro": [], "intro_server": [], "paplay": [], "paplay_server": []}
                for _ in range(runs):
                    env = dict(os.environ, DISPLAY=xserver.name, **server.env())
                    process = subprocess.Popen([intro], env=env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    try:
                        time.sleep(settle)
                        tid = audio_thread(process.pid)
                        a0, s0, t0 = (thread_cpu(process.pid, tid), process_cpu(pids),
                                      time.monotonic())
                        time.sleep(window)
                        a1, s1, t1 = (thread_cpu(process.pid, tid), process_cpu(pids),
                                      time.monotonic())
                    finally:
                        process.kill()
                        process.wait()
                    figures["intro"].append((a1 - a0) / (t1 - t0))
                    figures["intro_server"].append((s1 - s0) / (t1 - t0))

                    process = subprocess.Popen(["paplay", f"--device={server.sink}", wav],
                                               env=env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    try:
                        time.sleep(settle)
                        player = [process.pid]
                        a0, s0, t0 = process_cpu(player), process_cpu(pids), time.monotonic()
                        time.sleep(window)
                        a1, s1, t1 = process_cpu(player), process_cpu(pids), time.monotonic()
                    finally:
                        process.kill()
                        process.wait()
                    figures["paplay"].append((a1 - a0) / (t1 - t0))
                    figures["paplay_server"].append((s1 - s0) / (t1 - t0))
                result[kind] = {name: median(values) for name, values in figures.items()}
        finally:
            server.close()
    return result


# 3 and 4. Frames, start-up and memory -----------------------------------------------------

def watch(command, env, counter, seconds, samples_from=()):
    """Runs a drawing program for a while: (exec to first swap in s, VmHWM in KiB, frames
    per second in each (start, end) window of seconds after exec)."""
    counter_env = dict(env, **counter.env())
    with open(counter.path, "wb"):
        pass
    start_ns = time.monotonic_ns()
    process = subprocess.Popen(command, env=counter_env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rates = []
    try:
        for begin, end in samples_from:
            time.sleep(max(0.0, begin - (time.monotonic_ns() - start_ns) / 1e9))
            n0, _, l0 = counter.read()
            time.sleep(max(0.0, end - (time.monotonic_ns() - start_ns) / 1e9))
            n1, _, l1 = counter.read()
            rates.append((n1 - n0) / ((l1 - l0) / 1e9) if l1 > l0 else 0.0)
        time.sleep(max(0.0, seconds - (time.monotonic_ns() - start_ns) / 1e9))
        swaps, first_ns, _ = counter.read()
        if swaps == 0:
            raise RuntimeError(f"{command[0]} swapped no buffer in {seconds} s")
        hwm = vm_hwm_kib(process.pid)
    finally:
        process.kill()
        process.wait()
    return (first_ns - start_ns) / 1e9, hwm, rates


def frames_and_start(build, runs):
    intro = os.path.join(build, "src", "frame", "intro")
    frame_bench = os.path.join(build, "bench", "frames", "frame_bench")
    counter = SwapCounter(os.path.join(build, "bench", "frames", "libswap_counter.so"))
    result = {}
    windows = ((3.0, 8.0), (25.0, 30.0))  # early scenes; banner, box and a page
    try:
        with introtest.PulseServer() as server, introtest.XServer(1280, 1024) as xserver:
            env = dict(os.environ, DISPLAY=xserver.name, **server.env())
            starts, hwms, early, late = [], [], [], []
            for _ in range(runs):
                start, hwm, rates = watch([intro], env, counter, 30.5, windows)
                starts.append(start)
                hwms.append(hwm)
                early.append(rates[0])
                late.append(rates[1])
            result["intro"] = {"start": median(starts), "hwm": median(hwms),
                               "fps_early": median(early), "fps_late": median(late)}
            starts, hwms = [], []
            for _ in range(runs):
                start, hwm, _ = watch(["glxgears"], env, counter, 3.0)
                starts.append(start)
                hwms.append(hwm)
            result["glxgears"] = {"start": median(starts), "hwm": median(hwms)}
            bare = []
            for _ in range(runs):
                out = subprocess.run([frame_bench, "bare", "5"], env=env, capture_output=True,
                                     text=True, check=True).stdout
                bare.append(float(out.split()[1]))
            result["bare_fps"] = median(bare)
            draws = {}
            for _ in range(runs):
                out = subprocess.run([frame_bench, "draw", *map(str, DRAW_TIMES)], env=env,
                                     capture_output=True, text=True, check=True).stdout
                for line in out.splitlines():
                    fields = dict(item.split("=") for item in line.split()[1:])
                    entry = draws.setdefault(float(fields["t"]), {"state": fields["state"],
                                                                  "cpu": [], "finish": []})
                    entry["cpu"].append(float(fields["cpu_us"]))
                    entry["finish"].append(float(fields["finish_us"]))
            result["draw"] = {t: {"state": e["state"], "cpu": median(e["cpu"]),
                                  "finish": median(e["finish"])} for t, e in draws.items()}
    finally:
        counter.close()
    return result


# 5. Size ----------------------------------------------------------------------------------

def size(build, scratch):
    intro = os.path.join(build, "src", "frame", "intro")
    stripped = os.path.join(scratch, "intro.stripped")
    subprocess.run(["strip", "--strip-all", "-o", stripped, intro], check=True)
    symbols = subprocess.run(["nm", "-S", "--defined-only", intro], capture_output=True,
                             text=True, check=True).stdout
    assets = 0
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[3] in EMBEDDED:
            assets += int(fields[1], 16)
    return {"stripped": os.path.getsize(stripped), "assets": assets}


EXPLANATION = """How each figure is measured:
- Song pass: process CPU time (rusage) of tools/render and of bench/players/player_bench,
  each writing the same 48 kHz 16-bit stereo WAV; libopenmpt with filter length 1 and no
  repeat, libxmp with nearest-neighbour interpolation, one pass of the song each.
- Micro-benchmarks: Google Benchmark (bench/mixer/mixer_micro), median of repetitions;
  process_tick per frame is its time over the frames one tick covers.
- Cost of playing: scheduler run time (/proc/PID/task/TID/schedstat) over 8 s, 3 s after
  start, of the intro's audio thread, of the whole paplay process, and of the server's
  processes (pulseaudio; pipewire, wireplumber and pipewire-pulse), on private servers
  with a 48 kHz null sink; the intro draws on a private Xvfb meanwhile.
- Frame rate: buffer swaps counted by bench/frames/libswap_counter.so preloaded into the
  intro, against bench/frames/frame_bench's clear-and-swap loop in the intro's own window
  and context (create_window, apply_window_mode), on Xvfb with Mesa's llvmpipe.
- draw_frame: the calling thread's CPU time inside draw_frame, on a hidden window with the
  song played on offline to each scene time; "with glFinish" adds the renderer finishing.
- Start-up: from just before the process is started to the return of its first buffer
  swap; peak resident memory is VmHWM read just before the process is ended.
- Size: `strip --strip-all` of the program as built (RelWithDebInfo), and the sizes of the
  embedded data symbols.
"""


# The table --------------------------------------------------------------------------------

def machine():
    model, cores = platform.processor() or platform.machine(), str(os.cpu_count())
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
            elif key.strip() == "CPU(s)":
                cores = value.strip()
    except OSError:
        pass
    return f"{model}, {cores} logical CPUs, {platform.system()} {platform.release()}"


def table(t, m, p, f, s, runs):
    rows = []

    def row(figure, ours, theirs, ratio, note=""):
        rows.append(f"| {figure} | {ours} | {theirs} | {ratio} | {note} |")

    ours = t["intro"]
    for other in ("libopenmpt", "libxmp"):
        row(f"Song pass (122.88 s) CPU time: intro vs {other}",
            f"{ours['cpu'] * 1000:.1f} ms", f"{t[other]['cpu'] * 1000:.1f} ms",
            f"{ours['cpu'] / t[other]['cpu']:.2f}",
            f"{ours['fps'] / 1e6:.1f} M vs {t[other]['fps'] / 1e6:.1f} M frames/CPU s; "
            f"{other} made {t[other]['frames']} frames, the intro {ours['frames']}")
    budget = 1e9 / RATE
    for name, label in (("bm_process_tick/60", "process_tick at 60 s"),
                        ("bm_mix_frame/60", "mix_frame at 60 s"),
                        ("bm_make_frames/60", "make_frames (40 ms requests) at 60 s")):
        if name in m:
            row(f"{label}, CPU per frame vs real time per frame",
                f"{m[name]['ns_per_frame']:.3f} ns", f"{budget:.0f} ns",
                f"{m[name]['ns_per_frame'] / budget:.2e}",
                f"{m[name]['ns_per_call']:.1f} ns per call")
    for kind, figures in p.items():
        row(f"{kind}: client CPU per s of music, intro audio thread vs paplay",
            f"{figures['intro'] * 1000:.2f} ms", f"{figures['paplay'] * 1000:.2f} ms",
            f"{figures['intro'] / figures['paplay']:.2f}" if figures["paplay"] else "-",
            "intro: 40 ms target buffer, a write per request; paplay: the server's default")
        row(f"{kind}: server CPU per s of music, serving the intro vs paplay",
            f"{figures['intro_server'] * 1000:.2f} ms", f"{figures['paplay_server'] * 1000:.2f} ms",
            f"{figures['intro_server'] / figures['paplay_server']:.2f}"
            if figures["paplay_server"] else "-")
    intro = f["intro"]
    for key, label in (("fps_early", "3-8 s"), ("fps_late", "25-30 s")):
        row(f"Frame rate, Xvfb + llvmpipe ({label}): intro vs bare clear-and-swap loop",
            f"{intro[key]:.0f} fps", f"{f['bare_fps']:.0f} fps",
            f"{intro[key] / f['bare_fps']:.2f}",
            "swaps counted in the running intro; both loops unthrottled, 640x480")
    frame = 1e6 / f["bare_fps"]
    for t_, d in sorted(f["draw"].items()):
        row(f"draw_frame at {t_:.0f} s (state {d['state']}) vs one bare frame",
            f"{d['cpu']:.0f} us CPU", f"{frame:.0f} us", f"{d['cpu'] / frame:.2f}",
            f"{d['finish']:.0f} us with glFinish"
            + ("; a page: each glyph a quad with its own state set-up" if d["state"] == "3"
               else ""))
    row("Start-up, exec to first buffer swap: intro vs glxgears",
        f"{intro['start'] * 1000:.0f} ms", f"{f['glxgears']['start'] * 1000:.0f} ms",
        f"{intro['start'] / f['glxgears']['start']:.2f}",
        "clock read before fork and exec; the intro's includes joining PulseAudio")
    row("Peak resident memory (VmHWM): intro (30 s) vs glxgears (3 s)",
        f"{intro['hwm'] / 1024:.1f} MiB", f"{f['glxgears']['hwm'] / 1024:.1f} MiB",
        f"{intro['hwm'] / f['glxgears']['hwm']:.2f}")
    row("Stripped binary: embedded assets vs whole",
        f"{s['assets'] / 1024:.1f} KiB", f"{s['stripped'] / 1024:.1f} KiB",
        f"{s['assets'] / s['stripped']:.2f}",
        "module, five BMPs and four pages, from the symbol sizes")
    head = ["| Figure | intro | alternative | ratio (intro / alternative) | notes |", "|---|---|---|---|---|"]
    return "\n".join([f"Machine: {machine()}. Medians of {runs} runs (song pass: of "
                      f"{max(3 * runs, 9)}, taking turns).", "", *head, *rows])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--results")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="intro-bench-") as scratch:
        print("throughput ...", file=sys.stderr, flush=True)
        t = throughput(build, max(3 * args.runs, 9), scratch)
        print("micro-benchmarks ...", file=sys.stderr, flush=True)
        m = micro(build, args.runs)
        print("cost of playing ...", file=sys.stderr, flush=True)
        p = playing(build, args.runs, scratch)
        print("frames, start-up, memory ...", file=sys.stderr, flush=True)
        f = frames_and_start(build, args.runs)
        s = size(build, scratch)
    text = table(t, m, p, f, s, args.runs)
    print(text)
    if args.results:
        with open(args.results, "w") as out:
            out.write("# Benchmark results\n\nThe latest table from `bench/run.sh`.\n\n"
                      + text + "\n\n" + EXPLANATION)


if __name__ == "__main__":
    main()
