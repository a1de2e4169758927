"""Runs the intro's benchmarks side by side with what does the same job the plainest way and
prints one table of ratios (also written to the file given with --results).

Usage: PYTHONPATH=tests /usr/bin/python3 bench/bench.py BUILD_DIR [--runs N] [--results FILE]

Every comparison is made of paired runs: the intro and its comparators take turns, so that a
change in the machine's load falls on all of them, and each figure is the median of its
runs with their smallest and largest value; a ratio is the median of the ratios of the
pairs. CPU times come from the kernel's accounting: rusage of ended processes, and the
scheduler's nanosecond run times of running threads (/proc/PID/task/TID/schedstat; the
stat files count only in 10 ms ticks).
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

from introtest.process import PrivateFolders, environment
from introtest.servers import PipeWireServer, PulseServer
from introtest.x import XServer

HERE = os.path.dirname(os.path.abspath(__file__))

RATE = 48000
SONG_SECONDS = 122.88       # one pass of the embedded module's song
EMBEDDED = ("module_image", "banner_bmp", "cube_bmp", "strip_tile_a_bmp", "strip_tile_b_bmp",
            "font_bmp", "page_1_text", "page_2_text", "page_3_text", "page_4_text")
DRAW_TIMES = (4, 12, 20, 28, 60)  # seconds: fade-in, strips, box, banner and page, later page
# Three long four-channel modules of a Debian game data package (tecnoballz-data).
OTHER_MODULES = tuple("/usr/share/games/tecnoballz/musics/" + name for name in
                      ("in-game-music-1_reg.mod", "mon-lapin_reg-zbb.mod",
                       "fridge-in-space_from_reg-zbb.mod"))
# The scenes, as seconds after exec: the song reaches order positions 1, 2 and 3 at 7.66,
# 15.34 and 23.02 s of music; each window leaves out the veil's fade and the banner's slide.
SCENE_WINDOWS = (("fade-in", 2.0, 7.0), ("strips", 9.5, 15.0), ("strips and box", 17.0, 22.5),
                 ("page, box, strips, banner", 25.0, 32.0))
SCENE_RUN_SECONDS = 32.5
START_SECONDS = 2.0  # start-up runs: first swap, and peak memory read at this age


def median(values):
    return statistics.median(values)


def spread(values, scale=1.0, digits=1):
    """'median (min-max)' of a figure's runs."""
    m, lo, hi = (scale * median(values), scale * min(values), scale * max(values))
    return f"{m:.{digits}f} ({lo:.{digits}f}-{hi:.{digits}f})"


def ratios(ours, theirs):
    return [a / b for a, b in zip(ours, theirs) if b]


# The folders (HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME, XDG_CONFIG_HOME) of every program
# that the benchmarks run, made by main().
CLIENTS = None


def client_env(**extra):
    """The environment of a program that a benchmark runs: the clients' private folders
    in place of the user's, and `extra`."""
    return environment(CLIENTS, extra)


def cpu_of_run(command, env=None):
    """(user + system CPU seconds, stdout) of one run of a command to its end."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env or client_env())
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


# 1. Song pass ------------------------------------------------------------------------------

def song_pass(build, runs):
    """Per module: frames each player made in one pass and the CPU seconds of each run, the
    three players taking turns, all writing 48 kHz 16-bit stereo WAV to /dev/null."""
    render = os.path.join(build, "tools", "render", "render")
    player = os.path.join(build, "bench", "players", "player_bench")
    ours = os.path.join(HERE, "..", "assets", "tolvenmere.mod")
    result = []
    for path in (ours, *OTHER_MODULES):
        if not os.path.exists(path):
            raise RuntimeError(f"no {path}: run scripts/install-deps.sh --bench")
        frames = {}
        for name, library in (("libopenmpt", "openmpt"), ("libxmp", "xmp")):
            frames[name] = int(cpu_of_run([player, library, path, os.devnull])[1].split()[0])
        # The intro's renderer plays for as long as libopenmpt's pass lasts; on our own
        # module for exactly its song.
        seconds = SONG_SECONDS if path == ours else frames["libopenmpt"] / RATE
        frames["intro"] = round(seconds * RATE)
        commands = {
            "intro": [render, "--module", path, f"{seconds:.6f}", os.devnull],
            "libopenmpt": [player, "openmpt", path, os.devnull],
            "libxmp": [player, "xmp", path, os.devnull],
        }
        times = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                times[name].append(cpu_of_run(command)[0])
        result.append({"module": os.path.basename(path), "ours": path == ours,
                       "seconds": seconds, "frames": frames, "cpu": times})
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
    if isinstance(server, PulseServer):
        return [server.process.pid]
    # pipewire, its session manager and pipewire-pulse; the bus is left out
    return [p.pid for p in server.processes[1:]]


def raw_of_wav(wav, raw):
    """The sample data of a WAV of ours (a 44-byte header), for pacat, which plays raw."""
    with open(wav, "rb") as source, open(raw, "wb") as target:
        source.seek(44)
        target.write(source.read())


# The players that the intro's playing is set against, all on the same 48 kHz s16 stereo
# music: pacat and paplay asking for the intro's own 40 ms latency, and paplay at the
# server's default buffer (a footnote: it writes a few times a second).
PLAYERS = ("pacat40", "paplay40", "paplay")


def player_command(name, sink, wav, raw):
    if name == "pacat40":
        return ["pacat", f"--device={sink}", "--latency-msec=40", "--format=s16le",
                f"--rate={RATE}", "--channels=2", raw]
    if name == "paplay40":
        return ["paplay", f"--device={sink}", "--latency-msec=40", wav]
    return ["paplay", f"--device={sink}", wav]


def playing(build, runs, scratch, settle=3.0, window=8.0):
    intro = os.path.join(build, "src", "frame", "intro")
    wav = os.path.join(scratch, "song.wav")
    raw = os.path.join(scratch, "song.raw")
    subprocess.run([os.path.join(build, "tools", "render", "render"), str(SONG_SECONDS), wav],
                   check=True)
    raw_of_wav(wav, raw)
    result = {}
    for kind in ("PulseAudio", "pipewire-pulse"):
        with (PulseServer() if kind == "PulseAudio" else PipeWireServer()) as server:
            pids = server_pids(server)
            with XServer(1280, 1024) as xserver:
                env = client_env(DISPLAY=xserver.name, **server.env())
                figures = {name: {"client": [], "server": []} for name in ("intro", *PLAYERS)}

                def measure(command, client_of):
                    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    try:
                        time.sleep(settle)
                        if process.poll() is not None:
                            raise RuntimeError(f"{command[0]} ended early ({process.returncode})")
                        client = client_of(process.pid)
                        c0, s0, t0 = client(), process_cpu(pids), time.monotonic()
                        time.sleep(window)
                        c1, s1, t1 = client(), process_cpu(pids), time.monotonic()
                    finally:
                        process.kill()
                        process.wait()
                    return (c1 - c0) / (t1 - t0), (s1 - s0) / (t1 - t0)

                def intro_thread(pid):
                    tid = audio_thread(pid)
                    return lambda: thread_cpu(pid, tid)

                def whole_process(pid):
                    return lambda: process_cpu([pid])

                for _ in range(runs):
                    for name in ("intro", *PLAYERS):
                        if name == "intro":
                            client, serving = measure([intro], intro_thread)
                        else:
                            client, serving = measure(player_command(name, server.sink, wav, raw),
                                                      whole_process)
                        figures[name]["client"].append(client)
                        figures[name]["server"].append(serving)
                result[kind] = figures
    return result


# 3. Frames, start-up and memory -----------------------------------------------------------

def watch(command, env, counter, seconds, windows=()):
    """Runs a drawing program for a while: (exec to first swap in s, VmHWM in KiB at the
    end, frames per second in each (start, end) window of seconds after exec)."""
    counter_env = dict(env, **counter.env())
    with open(counter.path, "wb"):
        pass
    start_ns = time.monotonic_ns()
    process = subprocess.Popen(command, env=counter_env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rates = []
    try:
        for begin, end in windows:
            time.sleep(max(0.0, begin - (time.monotonic_ns() - start_ns) / 1e9))
            n0, _, l0 = counter.read()
            time.sleep(max(0.0, end - (time.monotonic_ns() - start_ns) / 1e9))
            n1, _, l1 = counter.read()
            rates.append((n1 - n0) / ((l1 - l0) / 1e9) if l1 > l0 else 0.0)
        time.sleep(max(0.0, seconds - (time.monotonic_ns() - start_ns) / 1e9))
        swaps, first_ns, _ = counter.read()
        if swaps == 0 or process.poll() is not None:
            raise RuntimeError(f"{command[0]} ended or swapped no buffer in {seconds} s")
        hwm = vm_hwm_kib(process.pid)
    finally:
        process.kill()
        process.wait()
    return (first_ns - start_ns) / 1e9, hwm, rates


def frames_and_start(build, runs):
    intro = os.path.join(build, "src", "frame", "intro")
    bare = os.path.join(build, "bench", "frames", "bare_window")
    counter = SwapCounter(os.path.join(build, "bench", "frames", "libswap_counter.so"))
    windows = [(begin, end) for _, begin, end in SCENE_WINDOWS]
    names = ("intro", "bare", "quad", "glxgears")
    start = {name: {"start": [], "hwm": []} for name in names}
    scenes = {name: {"fps": [[] for _ in windows], "hwm": []} for name in names[:2]}
    try:
        with PulseServer() as server, XServer(1280, 1024) as xserver:
            env = client_env(DISPLAY=xserver.name, **server.env())
            commands = {"intro": [intro], "bare": [bare], "quad": [bare, "quad"],
                        "glxgears": ["glxgears"]}
            # Start-up and the memory of a young process: short runs, in turns.
            for _ in range(runs):
                for name in names:
                    first, hwm, _ = watch(commands[name], env, counter, START_SECONDS)
                    start[name]["start"].append(first)
                    start[name]["hwm"].append(hwm)
            # Scene by scene: the intro through its first page, then the bare loop for as
            # long, its frame rate taken in the same windows.
            for _ in range(runs):
                for name in ("intro", "bare"):
                    _, hwm, rates = watch(commands[name], env, counter, SCENE_RUN_SECONDS,
                                          windows)
                    scenes[name]["hwm"].append(hwm)
                    for i, rate in enumerate(rates):
                        scenes[name]["fps"][i].append(rate)
    finally:
        counter.close()
    return {"start": start, "scenes": scenes}


def draw_cost(build, runs):
    """draw_frame's CPU per scene time, and the renderer's floor, over several runs."""
    frame_bench = os.path.join(build, "bench", "frames", "frame_bench")
    draws, floors = {}, {}
    with XServer(1280, 1024) as xserver:
        env = client_env(DISPLAY=xserver.name)
        for _ in range(runs):
            out = subprocess.run([frame_bench, "draw", *map(str, DRAW_TIMES)], env=env,
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                fields = dict(item.split("=") for item in line.split()[1:])
                entry = draws.setdefault(float(fields["t"]), {"state": fields["state"],
                                                              "glyphs": int(fields["glyphs"]),
                                                              "cpu": [], "finish": []})
                entry["cpu"].append(float(fields["cpu_us"]))
                entry["finish"].append(float(fields["finish_us"]))
            out = subprocess.run([frame_bench, "floor"], env=env, capture_output=True,
                                 text=True, check=True).stdout
            for line in out.splitlines():
                fields = dict(item.split("=") for item in line.split()[1:])
                entry = floors.setdefault(int(fields["glyphs"]), {"cpu": [], "finish": [],
                                                                  "fps": []})
                entry["cpu"].append(float(fields["cpu_us"]))
                entry["finish"].append(float(fields["finish_us"]))
                entry["fps"].append(float(fields["fps"]))
    return {"draw": draws, "floor": floors}


# 4. Size ----------------------------------------------------------------------------------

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
- Every figure is a median of paired runs, the smallest and largest run in brackets: the
  intro and its comparators run in turns, so that a change in the machine's load falls on
  all of them; a ratio is the median of the pairs' ratios.
- Song pass: process CPU time (rusage) of tools/render and of bench/players/player_bench
  (libopenmpt and libxmp through their C APIs), each making one pass at 48 kHz 16-bit
  stereo into a WAV on /dev/null; libopenmpt with filter length 1 and no repeat, libxmp
  with nearest-neighbour interpolation. On the three modules of tecnoballz-data the intro
  plays as long as libopenmpt's pass; each player's frame count is in the notes.
- Micro-benchmarks: Google Benchmark (bench/mixer/mixer_micro), median of repetitions;
  process_tick per frame is its time over the frames one tick covers.
- Cost of playing: scheduler run time (/proc/PID/task/TID/schedstat) over 8 s, 3 s after
  start, of the intro's audio thread, of the whole pacat or paplay process, and of the
  server's processes (pulseaudio; pipewire, wireplumber and pipewire-pulse), on private
  servers with a 48 kHz null sink; all play the intro's song; the intro draws on a
  private Xvfb meanwhile. pacat and paplay ask for the intro's 40 ms latency.
- Frame rate: buffer swaps counted by bench/frames/libswap_counter.so preloaded into the
  running intro and into bench/frames/bare_window (a plain GLFW window, same size and
  context request, that clears and swaps), both unthrottled on Xvfb with Mesa's llvmpipe,
  in turns, in the same windows of seconds after exec: one window per scene.
- draw_frame: the calling thread's CPU time inside draw_frame, on a hidden window with the
  song played on offline to each scene time; "with glFinish" adds the renderer finishing.
  Its floor: frames that only clear, or clear and draw one glyph or as many glyphs as a
  page holds, each as its own draw in one glyph run (the pixels allow no fewer draws: one draw
  of CPU-computed corners rounds differently), their CPU and their frame rate in a loop
  with buffer swaps, in the same program (bench/frames/frame_bench floor).
- Start-up: from just before the process is started to the return of its first buffer
  swap. Peak resident memory is VmHWM, read at 2 s in the start-up runs, and at 32.5 s,
  with a page showing, in the scene runs. Its floor is bench/frames/bare_window quad: the
  bare window that also draws one blended, textured quad a frame.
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
    mesa = ""
    try:
        with XServer(640, 480) as xserver:
            out = subprocess.run(["glxinfo", "-B"], capture_output=True, text=True,
                                 env=client_env(DISPLAY=xserver.name)).stdout
        for line in out.splitlines():
            if "OpenGL version string" in line:
                mesa = ", " + line.split(":", 1)[1].strip()
    except (OSError, RuntimeError):
        pass
    return f"{model}, {cores} logical CPUs, {platform.system()} {platform.release()}{mesa}"


def table(t, m, p, f, d, s, runs, song_runs):
    rows = []

    def row(figure, ours, theirs, ratio, note=""):
        rows.append(f"| {figure} | {ours} | {theirs} | {ratio} | {note} |")

    for entry in t:
        frames, cpu = entry["frames"], entry["cpu"]
        what = ("our module" if entry["ours"] else entry["module"]) + f" ({entry['seconds']:.0f} s)"
        for other in ("libopenmpt", "libxmp"):
            row(f"Song pass, {what}: CPU, intro vs {other}", spread(cpu["intro"], 1000) + " ms",
                spread(cpu[other], 1000) + " ms", spread(ratios(cpu["intro"], cpu[other]), 1, 2),
                f"frames: intro {frames['intro']}, {other} {frames[other]}")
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
        intro = figures["intro"]
        for other, label in (("pacat40", "pacat --latency-msec=40"),
                             ("paplay40", "paplay --latency-msec=40")):
            theirs = figures[other]
            row(f"{kind}: client CPU per s of music, intro audio thread vs {label}",
                spread(intro["client"], 1000, 2) + " ms", spread(theirs["client"], 1000, 2) + " ms",
                spread(ratios(intro["client"], theirs["client"]), 1, 2),
                "intro: 40 ms target buffer, a write per request")
            row(f"{kind}: server CPU per s of music, serving the intro vs {label}",
                spread(intro["server"], 1000, 2) + " ms", spread(theirs["server"], 1000, 2) + " ms",
                spread(ratios(intro["server"], theirs["server"]), 1, 2))
    scenes = f["scenes"]
    for i, (scene, begin, end) in enumerate(SCENE_WINDOWS):
        ours, bare = scenes["intro"]["fps"][i], scenes["bare"]["fps"][i]
        row(f"Frame rate, {scene} ({begin:g}-{end:g} s): intro vs bare GLFW clear+swap loop",
            spread(ours, 1, 0) + " fps", spread(bare, 1, 0) + " fps",
            spread(ratios(ours, bare), 1, 2), "Xvfb + llvmpipe, 640x480, both unthrottled")
    draws, floors = d["draw"], d["floor"]
    clear_only = floors[0]
    for t_, e in sorted(draws.items()):
        floor = floors.get(e["glyphs"], clear_only)
        what = f"{e['glyphs']} glyphs" if e["glyphs"] else "no page"
        row(f"draw_frame CPU at {t_:.0f} s (state {e['state']}, {what}) vs its floor: a clear"
            + (f" and {e['glyphs']} glyph draws" if e["glyphs"] else " alone"),
            spread(e["cpu"], 1, 0) + " us", spread(floor["cpu"], 1, 0) + " us",
            spread(ratios(e["cpu"], floor["cpu"]), 1, 2),
            f"goal 300 us; {spread(e['finish'], 1, 0)} us with glFinish")
    for glyphs, e in sorted(floors.items()):
        what = "a clear alone" if glyphs == 0 else f"a clear and {glyphs} glyph draw" + (
            "s" if glyphs > 1 else "")
        row(f"Floor of a frame on llvmpipe: {what}; frame rate vs a clear alone",
            f"{spread(e['cpu'], 1, 0)} us CPU, {spread(e['fps'], 1, 0)} fps",
            f"{spread(clear_only['fps'], 1, 0)} fps",
            spread(ratios(e["fps"], clear_only["fps"]), 1, 2),
            f"{spread(e['finish'], 1, 0)} us with glFinish")
    start = f["start"]
    for other, label in (("bare", "a bare GLFW window"), ("glxgears", "glxgears")):
        row(f"Start-up, exec to first buffer swap: intro vs {label}",
            spread(start["intro"]["start"], 1000, 0) + " ms",
            spread(start[other]["start"], 1000, 0) + " ms",
            spread(ratios(start["intro"]["start"], start[other]["start"]), 1, 2),
            "the intro's includes joining PulseAudio" if other == "bare" else "")
    row(f"Peak resident memory (VmHWM) at {START_SECONDS:g} s: intro vs a bare GLFW window",
        spread(start["intro"]["hwm"], 1 / 1024) + " MiB", spread(start["bare"]["hwm"], 1 / 1024) + " MiB",
        spread(ratios(start["intro"]["hwm"], start["bare"]["hwm"]), 1, 2))
    row(f"Peak resident memory (VmHWM) at {SCENE_RUN_SECONDS:g} s, a page showing: intro vs a "
        "bare GLFW window", spread(scenes["intro"]["hwm"], 1 / 1024) + " MiB",
        spread(scenes["bare"]["hwm"], 1 / 1024) + " MiB",
        spread(ratios(scenes["intro"]["hwm"], scenes["bare"]["hwm"]), 1, 2))
    row(f"Peak resident memory, a page showing, vs the floor: a GLFW window that also draws a "
        f"textured quad ({START_SECONDS:g} s)", spread(scenes["intro"]["hwm"], 1 / 1024) + " MiB",
        spread(start["quad"]["hwm"], 1 / 1024) + " MiB",
        spread(ratios(scenes["intro"]["hwm"], start["quad"]["hwm"]), 1, 2),
        "llvmpipe's first textured shader pages in its compiler's code; the intro allocates "
        "nothing after start-up")
    row("Stripped binary: embedded assets vs whole",
        f"{s['assets'] / 1024:.1f} KiB", f"{s['stripped'] / 1024:.1f} KiB",
        f"{s['assets'] / s['stripped']:.2f}",
        "module, five BMPs and four pages, from the symbol sizes; `strip --strip-all` of "
        "bench/run.sh's RelWithDebInfo build")
    notes = []
    for kind, figures in p.items():
        intro, theirs = figures["intro"], figures["paplay"]
        notes.append(f"- {kind}, paplay at the server's default buffer (it writes a few times a "
                     f"second): client {spread(theirs['client'], 1000, 2)} ms, server "
                     f"{spread(theirs['server'], 1000, 2)} ms per s of music; the intro's "
                     f"audio thread {spread(ratios(intro['client'], theirs['client']), 1, 1)} "
                     f"times that, its server "
                     f"{spread(ratios(intro['server'], theirs['server']), 1, 1)} times.")
    head = ["| Figure | intro | comparator | intro / comparator | notes |",
            "|---|---|---|---|---|"]
    return "\n".join([f"Machine: {machine()}. Each figure: median (min-max) of {runs} paired "
                      f"runs (song pass: {song_runs}).", "", *head, *rows, "",
                      "Footnote, the default-latency player:", *notes])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--results")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    global CLIENTS
    with tempfile.TemporaryDirectory(prefix="intro-bench-") as scratch, \
            PrivateFolders("intro-bench-clients-") as CLIENTS:
        song_runs = max(3 * args.runs, 9)
        print("song pass ...", file=sys.stderr, flush=True)
        t = song_pass(build, song_runs)
        print("micro-benchmarks ...", file=sys.stderr, flush=True)
        m = micro(build, args.runs)
        print("cost of playing ...", file=sys.stderr, flush=True)
        p = playing(build, args.runs, scratch)
        print("frames, start-up, memory ...", file=sys.stderr, flush=True)
        f = frames_and_start(build, args.runs)
        print("draw_frame and the floor ...", file=sys.stderr, flush=True)
        d = draw_cost(build, args.runs)
        s = size(build, scratch)
        text = table(t, m, p, f, d, s, args.runs, song_runs)   # its machine() runs glxinfo
    print(text)
    if args.results:
        with open(args.results, "w") as out:
            out.write("# Benchmark results\n\nThe latest table from `bench/run.sh`.\n\n"
                      + text + "\n\n" + EXPLANATION)


if __name__ == "__main__":
    main()
