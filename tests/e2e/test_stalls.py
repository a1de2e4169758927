"""Stalls, as a user's machine makes them: the intro, or its sound server, or all of them
with the recorder, stopped for a while (SIGSTOP, as Ctrl-Z, a debugger, a suspended laptop
or a paused virtual machine do) and then continued. Each case records the sink's monitor
from before the intro starts and checks that the music is the song in two runs: from its
frame 0 up to where it stopped, then, after a gap that lasts at least the time stopped
(less 0.1 s; where the recording can hear it, see CASES), on from that very frame, frame
for frame, to the end of the recording. The music is back within a second of the
continue, in the recording's frames and by the clock (when its frames reached the file).
On PulseAudio, and on PipeWire when only the intro stops, the gap is silence and nothing
is missing or repeated. A stopped PipeWire loses a little by itself (see CASES); the
cases there ask for everything else. While the server is stopped, the intro keeps
drawing; Escape ends it with status 0 and nothing printed.

Every case runs a second time with the intro confined to three cores and sharing each of
them with a busy loop: an intro that gets half of each core it has must play the same song.

Each class is one ctest test (see CMakeLists.txt); each case has servers of its own.
"""
import contextlib
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import numpy

from introtest.intro import assert_ends_on_escape
from introtest.pictures import save_png, strips_shown
from introtest.servers import PipeWireServer, PulseServer
from introtest.sound import RATE, first_sound, recorded_run, render
from introtest.x import FrameTimes, XServer

ARTIFACTS = os.environ.get("INTRO_ARTIFACTS", ".")
# The song's first order position ends here: 64 rows of 6 ticks of 960 frames. The strips
# come with the next one.
STRIPS_CUE_SECONDS = 64 * 6 * 960 / RATE  # 7.68
BACK_WITHIN = 1.0      # seconds from the continue to the music, at most
GAP_SHORT_BY = 0.1     # seconds the gap may be shorter than the time stopped, at most
MUSIC_AFTER = 4.0      # seconds of music recorded after the gap, at least
WALL_TIMEOUT = 120.0   # a null sink may run slower than real time on a loaded machine
AFTER_TIMEOUT = 30.0   # for the music after the continue, some 10 s of it
DRAWING_GAP = 1.0      # seconds without a new frame while the server is stopped, at most
RECORD_LATENCY_MSEC = 20  # the recorder's pieces, so that the music's return is timed
# A continued PulseAudio makes up for the time it was stopped at once: its null sink plays
# that time as silence in a burst, and the monitor's record stream of parec holds at most
# 4 MiB of it (the server's largest buffer, 21.8 s); what does not fit is dropped before
# parec can read it. So a recording hears at most this much of a server's stop.
RECORD_BUFFER_SECONDS = 4 * 1024 * 1024 / (RATE * 4)


class Loss:
    """What a server may lose at a stall: frames of the song never heard, and frames heard
    in the gap that are not silence (pieces of the song out of place)."""

    def __init__(self, missing, misplaced):
        self.missing = missing
        self.misplaced = misplaced


EXACT = Loss(missing=0, misplaced=0)

# name: (server, who is stopped, seconds of music before the stop, seconds stopped,
#        whether the recording hears the time stopped, what the server may lose)
# Who: "intro", "server" (every process of the sound server), a PipeWire process by name,
# "recorder" (the parec that records the monitor).
# The recording hears the time stopped where the sink's clock runs through the stop or
# makes up for it after the continue, as PulseAudio's null sink does: there the gap lasts
# at least the time stopped. It does not on PipeWire: parec is served by pipewire-pulse,
# so with pipewire-pulse stopped it hears neither the stop nor the silence the sink
# played meanwhile (the gap is the lost quantum); a stopped daemon stops the sink's clock,
# and after the continue the graph makes up for only part of the time (7.5 s of 15 s,
# 14.8 s of 30 s measured). Nothing can be heard before the continue there either: no
# lower bound that could fail is left to assert. With only the intro stopped, PipeWire's
# sink plays on, and the recording hears the stop as on PulseAudio.
# What PipeWire 0.3.65 loses by itself in each case, for any client (bench/stream/stall.py
# shows it frame by frame with a frame counter, for the intro's own output and for pacat
# at 40 ms in the same set-up):
#   the client alone stopped: nothing (pacat: 0 missing in 2 of 2 runs);
#   pipewire-pulse stopped: the one 256-frame quantum of the stream that the graph was
#     reading when the stop came (pacat: 256 missing in 2 of 2), heard as 256 frames of
#     silence in the gap;
#   the daemon stopped (alone or with everything): after the continue its graph runs
#     through the cycles it missed, consumes what the stream held in some of them without
#     the sink keeping it (the server counts those frames as played) and plays a few quanta
#     out of place; pacat, which writes nothing again, loses a 256- or 512-frame quantum in
#     each of the first cycles and far more after them (12 s and more of its song). The
#     intro writes the stream again past the server's read index, and what is left is
#     PipeWire's own loss in the cycles before the resume, in whole quanta: 928 to
#     1,696 frames missing in some 40 runs of the three cases, with and without the load
#     (3.6 to 6.6 quanta: the first and the last cycle partly; once, with everything
#     stopped, only pipewire-pulse's 256), 256 to 1,280 out of place; the bound is seven
#     quanta missing, six out of place.
PIPEWIRE_PULSE_LOSS = Loss(missing=256, misplaced=256)
PIPEWIRE_DAEMON_LOSS = Loss(missing=7 * 256, misplaced=6 * 256)
CASES = {
    "intro_across_the_cue": ("pulseaudio", ("intro",), 5.0, 12.0, True, EXACT),
    "pulseaudio_12": ("pulseaudio", ("server",), 3.0, 12.0, True, EXACT),
    "pulseaudio_30": ("pulseaudio", ("server",), 3.0, 30.0, True, EXACT),
    "all_on_pulseaudio": ("pulseaudio", ("intro", "server", "recorder"), 3.0, 12.0, True,
                          EXACT),
    "intro_on_pipewire": ("pipewire", ("intro",), 3.0, 12.0, True, EXACT),
    "pipewire_pulse_12": ("pipewire", ("pipewire-pulse",), 3.0, 12.0, False,
                          PIPEWIRE_PULSE_LOSS),
    "pipewire_daemon_15": ("pipewire", ("pipewire",), 3.0, 15.0, False,
                           PIPEWIRE_DAEMON_LOSS),
    "pipewire_daemon_30": ("pipewire", ("pipewire",), 3.0, 30.0, False,
                           PIPEWIRE_DAEMON_LOSS),
    "all_on_pipewire": ("pipewire", ("intro", "server", "recorder"), 3.0, 12.0, False,
                        PIPEWIRE_DAEMON_LOSS),
}
# The load: the intro started confined to LOAD_CORES cores, as on a machine of that many,
# and this many busy loops on each of them, for at most LOAD_SECONDS. One per core leaves
# the intro's threads (its drawing ones with them) half of each core, and the song stays
# exact. Two per core still starve the audio thread beyond its 40 ms buffer now and then
# at the strips' cue, where drawing costs more (one of four 15 s runs, two of four at the
# default slice): the song then stutters, and the output loses frames (pieces of 96 to
# 1,440 frames measured), a limit of the output that these cases, at one loop per core,
# leave out.
# The intro is confined from its start, as on a three-core machine: Mesa's software
# renderer starts two pools of worker threads (rasterizer and compute) of one thread per
# core the process may use, 9 threads in all then. Under this load the audio thread, at the
# kernel's default time slice (2.8 ms on the 15-core test machine), waits behind the busy
# ones now and then past its 40 ms buffer (3 of 24 cases on PipeWire fail at it); with the
# 1 ms slice it asks for, none does.
LOAD_CORES = 3
LOOPS_PER_CORE = 1
LOAD_SECONDS = 300


def load_cores():
    """The cores the loaded cases confine the intro and the busy loops to: the last
    LOAD_CORES of those this process may use (all of them on a smaller machine)."""
    return sorted(os.sched_getaffinity(0))[-LOAD_CORES:]


@contextlib.contextmanager
def busy_loops(cores):
    """LOOPS_PER_CORE shell loops that never sleep on each of `cores`, each ended by
    timeout(1) after LOAD_SECONDS should this process die first; killed on the way out."""
    loops = []
    try:
        for core in cores:
            for _ in range(LOOPS_PER_CORE):
                loops.append(subprocess.Popen(
                    ["taskset", "-c", str(core), "timeout", "-s", "KILL", str(LOAD_SECONDS),
                     "sh", "-c", "while :; do :; done"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, start_new_session=True))
        yield loops
    finally:
        for loop in loops:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(loop.pid, signal.SIGKILL)
            loop.wait()


class ArrivalTimes:
    """When the recording's frames arrived: the file's length sampled every SAMPLE_EVERY
    seconds from the start of the block on, by a thread of its own. The song's return is
    timed by the arrival of the frame where it comes back; the recording's frames count no
    time on PipeWire, whose sink clock stops with its daemon and then makes up only part of
    the time in a burst."""

    SAMPLE_EVERY = 0.01

    def __init__(self, path):
        self.path = path
        self.samples = []  # (time.monotonic(), frames in the file)
        self.running = True
        self.error = None
        self.thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        try:
            while self.running:
                # The length first: the time read after it is never before the arrival.
                frames = os.path.getsize(self.path) // 4
                self.samples.append((time.monotonic(), frames))
                time.sleep(self.SAMPLE_EVERY)
        except OSError as error:
            self.error = error

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.running = False
        self.thread.join()
        if self.error is not None:
            raise AssertionError(f"the recording's length could not be read: {self.error}")

    def arrival(self, frame):
        """The first time the file held recording frame `frame` (None: never seen)."""
        for when, frames in self.samples:
            if frames > frame:
                return when
        return None


def music_seconds(frames):
    """Seconds of music in a recording: from the first sound on, less its longest run of
    silence (the stall's gap)."""
    start = first_sound(frames)
    if start is None:
        return 0.0
    silent = numpy.concatenate(([0], (frames[start:] == 0).all(axis=1).astype(int), [0]))
    edges = numpy.flatnonzero(numpy.diff(silent))
    longest = int((edges[1::2] - edges[0::2]).max()) if len(edges) else 0
    return (len(frames) - start - longest) / RATE


def wait_for_music(recording, seconds, timeout):
    deadline = time.monotonic() + timeout
    while music_seconds(recording.frames()) < seconds:
        if time.monotonic() > deadline:
            raise AssertionError(f"only {music_seconds(recording.frames()):.2f} s of music "
                                 f"recorded within {timeout} s")
        time.sleep(0.25)


def stopped_processes(who, server, intro, recording):
    """The processes that `who` names."""
    processes = []
    for name in who:
        if name == "intro":
            processes.append(intro.process)
        elif name == "recorder":
            processes.append(recording.process)
        elif name == "server":
            processes += [server.process] if hasattr(server, "process") else server.processes
        else:
            processes += [p for p in server.processes if os.path.basename(p.args[0]) == name]
    return processes


def realtime(server):
    """For PipeWire: " (PipeWire realtime)" or " (PipeWire not realtime)", as its daemon's
    threads are scheduled; for PulseAudio: nothing."""
    if not hasattr(server, "processes"):
        return ""
    daemons = [p for p in server.processes if os.path.basename(p.args[0]) == "pipewire"]
    fixed = False
    for daemon in daemons:
        with contextlib.suppress(OSError):
            for task in os.listdir(f"/proc/{daemon.pid}/task"):
                with contextlib.suppress(OSError):
                    policy = os.sched_getscheduler(int(task)) & ~os.SCHED_RESET_ON_FORK
                    fixed |= policy in (os.SCHED_FIFO, os.SCHED_RR)
    return " (PipeWire realtime)" if fixed else " (PipeWire not realtime)"


def packed(frames):
    """Each stereo frame as one 32-bit number."""
    return numpy.ascontiguousarray(frames).view("<u4").ravel()


def first_sound_from(frames, index):
    """The first frame at or after `index` that is not silence (len(frames) if none)."""
    loud = numpy.flatnonzero((frames[index:] != 0).any(axis=1))
    return index + int(loud[0]) if len(loud) else len(frames)


def second_run(music, expected, ended):
    """Where the song goes on after the gap: the shift (recording frame minus song frame)
    under which the recording's last second of music is the song, and the first recording
    frame of the longest run, ending with the recording, that equals the song under that
    shift. The last second begins at a sound, and its candidates are the song frames from
    `ended` on that begin it (a song repeats itself); the one whose run reaches furthest
    back wins. (None, None) if the last second is not the song at all."""
    anchor = first_sound_from(music, len(music) - 2 * RATE)
    if anchor >= len(music):
        return None, None
    tail = packed(music[anchor:anchor + RATE])
    song = packed(expected)
    best = (None, None)
    for candidate in numpy.flatnonzero(song[ended:anchor + 1] == tail[0]) + ended:
        if not numpy.array_equal(song[candidate:candidate + len(tail)], tail):
            continue
        shift = anchor - int(candidate)
        heard = packed(music[shift + ended:])
        differ = numpy.flatnonzero(heard != song[ended:ended + len(heard)])
        run_from = shift + ended + (int(differ[-1]) + 1 if len(differ) else 0)
        if best[1] is None or run_from < best[1]:
            best = (shift, run_from)
    return best


def assert_two_runs(test, recorded, folder, heard_stopped, stopped_for, loss):
    """The recording from its first sound: the render from its first sound up to some
    frame, a gap, then the render on from that frame (less at most loss.missing frames) to
    the end. The gap lasts at least heard_stopped seconds less GAP_SHORT_BY, at most
    stopped_for plus BACK_WITHIN, and holds silence and at most loss.misplaced frames that
    are not. Returns a dict of what was measured: the song frame where the first run
    ended, the gap and where the music came back (seconds, and the recording's frame),
    frames missing and misplaced."""
    start = first_sound(recorded)
    test.assertIsNotNone(start, "the recording is silent")
    music = recorded[start:]
    expected = render(len(music) / RATE + 2.0, folder)
    expected = expected[first_sound(expected):]
    head = expected[:len(music)]
    test.assertEqual(len(head), len(music))
    differ = numpy.flatnonzero((music != head).any(axis=1))
    test.assertTrue(len(differ), "no gap: the recording is the song without a break")
    ended = int(differ[0])  # the first run: song frames 0 ... ended - 1
    shift, run_from = second_run(music, expected, ended)
    test.assertIsNotNone(shift, "the recording's last second is no part of the song "
                                "after the first run")
    # The music is back at the first sound of the second run. Silent frames of the song
    # at the break could belong to either run: what is missing is counted from the song's
    # first sound after the first run.
    back = first_sound_from(music, run_from)
    resumed = back - shift  # the song frame heard when the music is back
    missing = resumed - first_sound_from(expected, ended)
    gap = (back - ended) / RATE
    misplaced = int((music[ended:back] != 0).any(axis=1).sum())
    measured = dict(ended=ended, gap=gap, back=gap - stopped_for, back_frame=start + back,
                    missing=missing, misplaced=misplaced)
    test.assertGreaterEqual(len(music) - back, MUSIC_AFTER * RATE,
                            f"too little music recorded after the gap: {measured}")
    test.assertGreaterEqual(missing, 0, f"{-missing} frames of the song repeated: {measured}")
    # Music heard in the gap, as much as is missing: the song came back and broke again
    # later (the last run, which the second run is taken for, begins at the later break).
    again = " (the music broke again after it came back)" if (
        missing > loss.missing and misplaced > loss.misplaced) else ""
    test.assertLessEqual(missing, loss.missing,
                         f"frames of the song missing{again}: {measured}")
    test.assertLessEqual(misplaced, loss.misplaced,
                         f"frames heard in the gap that are not silence: {measured}")
    test.assertGreaterEqual(gap, heard_stopped - GAP_SHORT_BY,
                            f"the music came back before the continue: {measured}")
    test.assertLessEqual(gap, stopped_for + BACK_WITHIN,
                         f"the music came back too late after the continue: {measured}")
    return measured


def run_case(test, key, loaded):
    server_kind, who, before, stopped_for, hears_stop, loss = CASES[key]
    cores = load_cores() if loaded else None
    name = f"stall_{key}{'_loaded' if loaded else ''}"
    kept = os.path.join(ARTIFACTS, name + ".raw")  # the recording, if the song fails
    with contextlib.suppress(FileNotFoundError):
        os.remove(kept)  # an earlier run's
    with tempfile.TemporaryDirectory(prefix="intro-recording-") as folder, \
            (PulseServer(sink="intro_stall") if server_kind == "pulseaudio"
             else PipeWireServer(sink="intro_stall_pw")) as server, \
            XServer() as x, \
            (busy_loops(cores) if loaded else contextlib.nullcontext()):
        with recorded_run(server, x, folder, RECORD_LATENCY_MSEC, cores) as \
                (recording, intro, window), \
                FrameTimes(x.name, window) as frames, \
                ArrivalTimes(recording.path) as arrivals:
            recording.wait_music(before, WALL_TIMEOUT)
            scheduling = realtime(server)
            processes = stopped_processes(who, server, intro, recording)
            test.assertTrue(processes)
            for process in processes:
                os.kill(process.pid, signal.SIGSTOP)
            stopped_at = time.monotonic()
            time.sleep(stopped_for)
            continued_at = time.monotonic()
            for process in processes:
                os.kill(process.pid, signal.SIGCONT)
            wait_for_music(recording, max(before, STRIPS_CUE_SECONDS + 1.0) + MUSIC_AFTER,
                           AFTER_TIMEOUT)
            recorded = recording.stop()
            picture = x.grab_window(window)
            save_png(picture, os.path.join(ARTIFACTS, name + ".png"))
            if "intro" not in who:
                drawing_gap = frames.largest_gap(stopped_at, continued_at)
                test.assertLessEqual(drawing_gap, DRAWING_GAP,
                                     "the intro stopped drawing while the server was")
            assert_ends_on_escape(test, x, window, intro)
        heard_stopped = min(stopped_for, RECORD_BUFFER_SECONDS) if hears_stop else 0.0
        try:
            measured = assert_two_runs(test, recorded, folder, heard_stopped, stopped_for,
                                       loss)
            # The music is back within BACK_WITHIN of the continue by the clock too, as the
            # recorder got it (which can only be later than the sink played it).
            arrived = arrivals.arrival(measured["back_frame"])
            test.assertIsNotNone(arrived,
                                 f"the music's return never reached the file: {measured}")
            measured["arrived"] = arrived - continued_at
            test.assertLessEqual(measured["arrived"], BACK_WITHIN,
                                 f"the music came back too late after the continue: {measured}")
        except AssertionError:
            # The recording, for a look at what the song did (raw 48 kHz s16le stereo).
            numpy.ascontiguousarray(recorded).tofile(kept)
            print(f"{key}: the recording is kept in {kept}{scheduling}", flush=True)
            raise
        print(f"{key}{' under load' if loaded else ''}: first run {measured['ended']} "
              f"frames, gap {measured['gap']:.3f} s, back {measured['back']:+.3f} s from "
              f"the continue in the recording, {measured['arrived']:+.3f} s by the clock, "
              f"{measured['missing']} frames missing, {measured['misplaced']} misplaced"
              f"{scheduling}", flush=True)
        # Past the strips' cue in the song: the strips are on screen.
        test.assertTrue(strips_shown(picture), "no strips after the song's cue")


def stall_class(name, keys, loaded):
    """A TestCase with one test per case."""
    methods = {f"test_{key}": (lambda self, key=key: run_case(self, key, loaded))
               for key in keys}
    return type(name, (unittest.TestCase,), methods)


PULSEAUDIO = [key for key, case in CASES.items() if case[0] == "pulseaudio"]
PIPEWIRE = [key for key, case in CASES.items() if case[0] == "pipewire"]
StallsOnPulseAudio = stall_class("StallsOnPulseAudio", PULSEAUDIO, False)
StallsOnPipeWire = stall_class("StallsOnPipeWire", PIPEWIRE, False)
StallsOnPulseAudioUnderLoad = stall_class("StallsOnPulseAudioUnderLoad", PULSEAUDIO, True)
StallsOnPipeWireUnderLoad = stall_class("StallsOnPipeWireUnderLoad", PIPEWIRE, True)

if __name__ == "__main__":
    unittest.main()
