"""The capture tool as a user runs it: on the test command's X server (DISPLAY) or on a
private one it starts itself, writing lossless files that Debian's ffmpeg decodes here.
Checked: frame count and size, the picture at chosen moments by regions (the same checks
as the screenshot tests of the live program), the sound against the offline render, two
runs alike, scale and frame rates, the moment each scene starts, and the failure paths
(no ffmpeg, an unwritable output, an output that is a directory, no display, a display
that goes away, a failing ffmpeg, an interruption), and output names as long as the file
system allows."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import numpy

from introtest.pictures import (BOX, assert_same_pictures, assert_uniform, banner_at_rest,
                                box_shown, drawn, page_one_at_rest, save_png, strips_shown)
from introtest.process import full_file_system
from introtest.sound import assert_same_frames, frames_of
from introtest.x import XServer

CAPTURE = os.environ.get("CAPTURE_BINARY", "")
RENDER = os.environ.get("RENDER_BINARY", "")
ARTIFACTS = os.environ.get("CAPTURE_ARTIFACTS", ".")
RATE = 48000
WIDTH, HEIGHT = 640, 480
# Rows of the song's first positions are 5760 audio frames (six ticks of 960); the
# player's position names the next row one tick before that row is heard.
TICK_FRAMES = 960


def run_capture(args, env=None, timeout=600, cwd=None):
    environment = dict(os.environ)
    environment.update(env or {})
    for key, value in list(environment.items()):
        if value is None:
            del environment[key]
    return subprocess.run([CAPTURE, *args], env=environment, capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL, cwd=cwd)


def probe(path):
    """(video frames, width, height) of a file, the frames counted by decoding them."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=nb_read_frames,width,height", "-of",
         "default=noprint_wrappers=1", path], capture_output=True, text=True, timeout=300)
    values = dict(line.split("=", 1) for line in result.stdout.split())
    return int(values["nb_read_frames"]), int(values["width"]), int(values["height"])


def frames_at(path, indices, width=WIDTH, height=HEIGHT):
    """The decoded RGB pictures of the given frame numbers, as (height, width, 3) arrays."""
    chosen = "+".join(f"eq(n\\,{n})" for n in sorted(indices))
    result = subprocess.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf", f"select={chosen}",
         "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        capture_output=True, timeout=600)
    size = width * height * 3
    if result.returncode != 0 or len(result.stdout) != size * len(indices):
        raise AssertionError(f"cannot decode frames {indices}: {result.stderr.decode()}")
    return {n: numpy.frombuffer(result.stdout[i * size:(i + 1) * size], numpy.uint8)
            .reshape(height, width, 3) for i, n in enumerate(sorted(indices))}


def decoded_audio(path):
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a",
                             "-f", "s16le", "-"], capture_output=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return result.stdout


def frame_digests(path):
    """One MD5 line per decoded video frame."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v",
                             "-f", "framemd5", "-"], capture_output=True, text=True,
                            timeout=600)
    lines = [line for line in result.stdout.splitlines() if not line.startswith("#")]
    if result.returncode != 0 or not lines:
        raise AssertionError(result.stderr)
    return lines


def rendered_audio(seconds):
    """The offline render's frames, the WAV's 44-byte header left out."""
    with tempfile.TemporaryDirectory(prefix="intro-capture-") as folder:
        wav = os.path.join(folder, "render.wav")
        subprocess.run([RENDER, str(seconds), wav], check=True, timeout=300)
        with open(wav, "rb") as data:
            return data.read()[44:]


def heard_frame(order):
    """The audio frame at which order position `order` is first heard, from the offline
    renderer's list of position changes."""
    listing = subprocess.run([RENDER, "--rows", "40", "-"], capture_output=True, text=True,
                             check=True, timeout=300).stdout.split("\n")
    for line in listing:
        fields = line.split()
        if len(fields) == 4 and int(fields[1]) == order and int(fields[3]) == 0:
            return int(fields[0]) + TICK_FRAMES
    raise AssertionError(f"position {order} never comes")


def first_frame_at_or_after(audio_frame, fps):
    return (audio_frame * fps + RATE - 1) // RATE


def not_white(pixels, box):
    x0, y0, x1, y1 = box
    return int((pixels[y0:y1, x0:x1] != 255).any(axis=2).sum())


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def default_signals():
    """The child starts with the stop signals at their defaults, whatever the test runner
    ignores (the tool leaves an ignored signal ignored, as nohup expects)."""
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def ffmpeg_writing_into(folder):
    """The ffmpeg processes whose command line names a file in folder."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                words = cmdline.read().split(b"\0")
        except OSError:
            continue
        if words[0].endswith(b"ffmpeg") and any(folder.encode() in w for w in words):
            found.append(int(entry))
    return found


class Folder:
    """A temporary folder (a `with` block's, or a test class's through
    enterClassContext); its listing shows any file a failed run left behind."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="intro-capture-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


class ShortCapture(unittest.TestCase):
    """Five seconds, lossless, made twice: once quiet, once with its progress bar."""

    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(Folder())
        cls.first = os.path.join(cls.folder, "first.mkv")
        cls.second = os.path.join(cls.folder, "second.mkv")
        cls.quiet_run = run_capture(["--seconds", "5", "--output", cls.first, "--quiet"])
        cls.loud_run = run_capture(["--seconds", "5", "--output", cls.second])

    def test_runs_succeed_and_leave_only_their_outputs(self):
        self.assertEqual(self.quiet_run.returncode, 0, self.quiet_run.stderr)
        self.assertEqual(self.loud_run.returncode, 0, self.loud_run.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["first.mkv", "second.mkv"])

    def test_quiet_prints_nothing_and_the_bar_counts_frames(self):
        self.assertEqual(self.quiet_run.stdout + self.quiet_run.stderr, "")
        self.assertEqual(self.loud_run.stdout, "")
        self.assertIn("300/300 frames", self.loud_run.stderr)
        self.assertIn("left", self.loud_run.stderr)
        self.assertIn("1/300 frames", self.loud_run.stderr)

    def test_frame_count_and_size(self):
        self.assertEqual(probe(self.first), (300, WIDTH, HEIGHT))

    def test_frame_at_four_seconds_is_white(self):
        pictures = frames_at(self.first, [0, 240])
        save_png(pictures[240], os.path.join(ARTIFACTS, "capture_04s.png"))
        assert_uniform(self, pictures[240], 255, "frame 240 (4 s)")
        # The first frame is black: the fade starts there.
        assert_uniform(self, pictures[0], 0, "frame 0")

    def test_audio_equals_the_offline_render(self):
        audio = decoded_audio(self.first)
        self.assertEqual(len(audio), 5 * RATE * 4)
        assert_same_frames(self, frames_of(audio), frames_of(rendered_audio(5)),
                           "the capture's sound against the render")
        self.assertNotEqual(audio.count(0), len(audio))  # there is music in it

    def test_two_runs_are_identical(self):
        self.assertEqual(frame_digests(self.first), frame_digests(self.second))
        assert_same_frames(self, frames_of(decoded_audio(self.second)),
                           frames_of(decoded_audio(self.first)), "the second run's sound")


class ScalesAndRates(unittest.TestCase):
    def test_frame_rates(self):
        # 7 frames a second does not divide 48000: the remainder is spread, none is lost.
        for fps, seconds in [(50, 1.0), (7, 1.0), (24, 0.5)]:
            with self.subTest(fps=fps), Folder() as folder:
                path = os.path.join(folder, "out.mkv")
                result = run_capture(["--seconds", str(seconds), "--fps", str(fps),
                                      "--output", path, "--quiet"])
                self.assertEqual(result.returncode, 0, result.stderr)
                frames = round(seconds * fps)
                self.assertEqual(probe(path), (frames, WIDTH, HEIGHT))
                audio = decoded_audio(path)
                self.assertEqual(len(audio), frames * RATE // fps * 4)
                assert_same_frames(self, frames_of(audio),
                                   frames_of(rendered_audio(seconds)[:len(audio)]),
                                   f"the sound at {fps} frames a second")

    def test_scaled_pictures_repeat_each_pixel(self):
        # At 7.9 s the strips show through their veil: a picture with detail in it.
        with Folder() as folder:
            pictures = {}
            for scale in (1, 2, 3):
                path = os.path.join(folder, f"scale{scale}.mkv")
                result = run_capture(["--seconds", "8", "--fps", "10", "--scale", str(scale),
                                      "--output", path, "--quiet"])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(probe(path), (80, WIDTH * scale, HEIGHT * scale))
                pictures[scale] = frames_at(path, [79], WIDTH * scale, HEIGHT * scale)[79]
            small = pictures[1]
            self.assertGreater(len(numpy.unique(small.reshape(-1, 3), axis=0)), 2,
                               "colours in frame 79 at scale 1")
            self.assertGreater(not_white(small, (0, 0, WIDTH, HEIGHT)), 10000,
                               "pixels not white in frame 79 at scale 1")
            for scale in (2, 3):
                with self.subTest(scale=scale):
                    expected = numpy.repeat(numpy.repeat(small, scale, 0), scale, 1)
                    assert_same_pictures(self, pictures[scale], expected,
                                         f"frame 79 at scale {scale} against scale 1 repeated")

    def test_frames_hold_the_largest_whole_scale_centred_on_black(self):
        # (options, frame size, scale the picture must have, its top left corner)
        cases = [(["--frame", "1920x1080"], (1920, 1080), 2, (320, 60)),
                 (["--frame", "3840x2160"], (3840, 2160), 4, (640, 120)),
                 (["--frame", "1920x1080", "--scale", "1"], (1920, 1080), 1, (640, 300)),
                 (["--frame", "1282x962"], (1282, 962), 2, (1, 1)),
                 (["--frame", "640x480"], (640, 480), 1, (0, 0))]
        with Folder() as folder:
            small_path = os.path.join(folder, "small.mkv")
            result = run_capture(["--seconds", "8", "--fps", "10", "--output", small_path,
                                  "--quiet"])
            self.assertEqual(result.returncode, 0, result.stderr)
            small = frames_at(small_path, [79])[79]
            self.assertGreater(not_white(small, (0, 0, WIDTH, HEIGHT)), 10000)
            for args, (width, height), scale, (left, top) in cases:
                with self.subTest(args=args):
                    path = os.path.join(folder, "framed.mkv")
                    result = run_capture(["--seconds", "8", "--fps", "10", *args,
                                          "--output", path, "--quiet"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(probe(path), (80, width, height))
                    picture = frames_at(path, [79], width, height)[79]
                    inner = picture[top:top + HEIGHT * scale, left:left + WIDTH * scale]
                    expected = numpy.repeat(numpy.repeat(small, scale, 0), scale, 1)
                    self.assertTrue(numpy.array_equal(inner, expected))
                    border = picture.copy()
                    border[top:top + HEIGHT * scale, left:left + WIDTH * scale] = 0
                    self.assertEqual(int(border.max()), 0)  # all black around it
                    os.remove(path)


class Scenes(unittest.TestCase):
    """28 seconds at 60 frames a second: every scene has begun, and the banner and page 1
    are at rest."""

    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(Folder())
        cls.path = os.path.join(cls.folder, "scenes.mkv")
        cls.run_result = run_capture(["--seconds", "28", "--output", cls.path, "--quiet"])

    def test_scenes_at_chosen_times(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stderr)
        moments = {"strips": 600, "box": 1080, "box_later": 1092, "page": 1620}
        pictures = frames_at(self.path, list(moments.values()))
        for name, n in moments.items():
            save_png(pictures[n], os.path.join(ARTIFACTS, f"capture_{name}.png"))
        with self.subTest("10 s: strips along both edges, nothing between them"):
            self.assertTrue(strips_shown(pictures[600]), "frame 600")
            self.assertEqual(drawn(pictures[600], BOX), 0, f"frame 600: pixels drawn in {BOX}")
        with self.subTest("18 s: the box on the left, turning, no page"):
            self.assertTrue(box_shown(pictures[1080]), "frame 1080")
            self.assertTrue(box_shown(pictures[1092]), "frame 1092")
            self.assertFalse(banner_at_rest(pictures[1080]), "frame 1080")
            self.assertFalse(numpy.array_equal(pictures[1080], pictures[1092]),
                             "the box did not turn: frames 1080 and 1092 are the same")
        with self.subTest("27 s: the banner at rest and page 1 with its lines at rest"):
            self.assertTrue(banner_at_rest(pictures[1620]), "frame 1620")
            self.assertTrue(page_one_at_rest(pictures[1620]), "frame 1620")
            self.assertGreater(drawn(pictures[1620], BOX), 300,
                               f"frame 1620: pixels drawn in {BOX}")

    def test_each_scene_starts_on_the_first_frame_at_or_after_its_music(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stderr)
        # On a scene's first frame the strips' veil is opaque and the box has no opacity
        # yet, so that frame still looks like the one before it; the next one shows the
        # scene. A start one frame early or late fails one of the three checks.
        for name, order, box, expected in [("strips", 1, (0, 0, WIDTH, HEIGHT), 461),
                                           ("box", 2, BOX, 922)]:
            with self.subTest(name):
                start = first_frame_at_or_after(heard_frame(order), 60)
                self.assertEqual(start, expected)  # 7.68 s and 15.36 s at 60 frames a second
                pictures = frames_at(self.path, [start - 1, start, start + 1])
                for n, wanted in ((start - 1, "none"), (start, "none")):
                    self.assertEqual(not_white(pictures[n], box), 0,
                                     f"frame {n}: pixels not white in {box} ({wanted} wanted)")
                self.assertGreater(not_white(pictures[start + 1], box), 100,
                                   f"frame {start + 1}: pixels not white in {box}")


class PrivateDisplay(unittest.TestCase):
    def test_without_a_usable_display_it_starts_its_own_x_server(self):
        for display in (None, ":4095"):
            with self.subTest(DISPLAY=display), Folder() as folder:
                path = os.path.join(folder, "out.mkv")
                result = run_capture(["--seconds", "0.5", "--output", path, "--quiet"],
                                     env={"DISPLAY": display})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(probe(path), (30, WIDTH, HEIGHT))
                self.assertEqual(os.listdir(folder), ["out.mkv"])


def tool_folder(folder, programs):
    """A folder for PATH holding links to just these programs."""
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder)
    for program in programs:
        os.symlink(shutil.which(program), os.path.join(bin_folder, program))
    return bin_folder


class Failures(unittest.TestCase):
    def check_failure(self, result, folder, message, status=1):
        self.assertEqual(result.returncode, status, result.stderr)
        lines = [line for line in result.stderr.splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("capture: "), lines[0])
        self.assertIn(message, lines[0])
        self.assertEqual(os.listdir(folder), [])  # nothing left behind

    def test_setup_failures(self):
        with Folder() as top:
            no_tools = tool_folder(os.path.join(top, "none"), [])
            ffmpeg_only = tool_folder(os.path.join(top, "ffmpeg"), ["ffmpeg"])
            failing = os.path.join(top, "failing")
            os.makedirs(failing)
            with open(os.path.join(failing, "ffmpeg"), "w") as script:
                script.write("#!/bin/sh\necho 'cannot open the output: disk full' >&2\nexit 1\n")
            os.chmod(os.path.join(failing, "ffmpeg"), 0o755)
            a_file = os.path.join(top, "a_file")
            open(a_file, "w").close()
            cases = [
                ("no ffmpeg on PATH", {"PATH": no_tools}, None, "ffmpeg is not on PATH"),
                ("no display and no Xvfb", {"PATH": ffmpeg_only, "DISPLAY": None}, None,
                 "no display"),
                ("a display that cannot be opened, no Xvfb",
                 {"PATH": ffmpeg_only, "DISPLAY": ":4095"}, None, "no display"),
                ("an output folder that is a file", {}, os.path.join(a_file, "out.mkv"),
                 "cannot write"),
                ("an output folder that does not exist", {},
                 os.path.join(top, "missing", "out.mkv"), "cannot write"),
                ("ffmpeg ends with an error",
                 {"PATH": failing + ":" + os.environ["PATH"]}, None,
                 "ffmpeg failed: cannot open the output: disk full"),
            ]
            for name, env, output, message in cases:
                with self.subTest(name), Folder() as folder:
                    path = output or os.path.join(folder, "out.mkv")
                    result = run_capture(["--seconds", "2", "--output", path, "--quiet"],
                                         env=env)
                    self.check_failure(result, folder, message)
                    self.assertFalse(os.path.exists(path))

    def test_a_full_file_system_gives_the_reason_and_leaves_nothing(self):
        with Folder() as top, full_file_system(self, top) as full:
            path = os.path.join(full, "out.mkv")
            result = run_capture(["--seconds", "2", "--output", path, "--quiet"])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertTrue(result.stderr.startswith("capture: ffmpeg failed: "),
                            result.stderr)
            self.assertIn("No space left on device", result.stderr)
            self.assertEqual(os.listdir(full), ["filler"])

    def test_option_errors_name_the_option_and_the_rule(self):
        seconds = "capture: --seconds must be a number above 0 and at most 3600, not"
        cases = [
            (["--seconds", "-1"], f"{seconds} -1\n"),
            (["--seconds", "0"], f"{seconds} 0\n"),
            (["--seconds", "3601"], f"{seconds} 3601\n"),
            (["--seconds", "0x10"], "capture: --seconds must be a decimal number, not 0x10\n"),
            # Numbers echoed as they were typed, however the value prints.
            (["--seconds", "1e-9"],
             "capture: --seconds must make at least one frame (1/60 s, rounded), not 1e-9\n"),
            (["--seconds", "0.0000010"],
             "capture: --seconds must make at least one frame (1/60 s, rounded), "
             "not 0.0000010\n"),
            (["--seconds", "36.01e2"], f"{seconds} 36.01e2\n"),
            # An option's value is shown escaped and cut, in one line.
            (["--preset", "\x1b[2J" + "q" * 1000],
             "capture: --preset must be one of x264's presets, ultrafast to placebo, not "
             "\\x1B[2J" + "q" * 60 + "... (1004 bytes)\n"),
            (["--fps", "0x10"], "capture: --fps must be a decimal number, not 0x10\n"),
            (["--fps", "0"], "capture: --fps must be a whole number from 1 to 240, not 0\n"),
            (["--fps", "2.5"], "capture: --fps must be a whole number from 1 to 240, not 2.5\n"),
            (["--scale", "0x1"], "capture: --scale must be 1, 2 or 3, not 0x1\n"),
            (["--frame", "1920x1080", "--scale", "3"],
             "capture: a 1920 x 1440 picture does not fit in a 1920x1080 frame\n"),
            (["--frame", "600x480"], "capture: a 640 x 480 picture does not fit in a 600x480 frame\n"),
            (["--frame", "641x480"], "capture: --frame must be WxH, two even numbers up to 7680 "
                                     "(e.g. 1920x1080), not 641x480\n"),
            (["--preset", "quick"], "capture: --preset must be one of x264's presets, ultrafast "
                                    "to placebo, not quick\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args), Folder() as folder:
                result = run_capture([*args, "--quiet"], cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr, message)
                self.assertEqual(os.listdir(folder), [])
        for option in ("--seconds", "--output", "--scale", "--fps", "--frame", "--preset"):
            with self.subTest(missing=option), Folder() as folder:
                result = run_capture(["--quiet", option], cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(f"capture: {option} needs a value\n"
                                                         "usage: capture "), result.stderr)
                self.assertEqual(os.listdir(folder), [])

    def test_options_it_does_not_take(self):
        cases = [["--scale", "4"], ["--fps", "0"], ["--fps", "2.5"], ["--seconds", "-1"],
                 ["--output", "show.avi"], ["--frobnicate"]]
        for args in cases:
            with self.subTest(args=args), Folder() as folder:
                result = run_capture([*args, "--quiet"], cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("capture: "))
                self.assertEqual(os.listdir(folder), [])

    def test_frames_and_presets_it_cannot_use_are_refused_in_one_line(self):
        cases = [["--frame", "600x480"], ["--frame", "640x478"],
                 ["--frame", "1920x1080", "--scale", "3"], ["--scale", "3", "--frame", "1920x1080"],
                 ["--frame", "1278x960", "--scale", "2"], ["--frame", "641x480"],
                 ["--frame", "1920x"], ["--frame", "1920x1080x"], ["--frame", "7682x4320"],
                 ["--frame", "-640x480"], ["--preset", "quick"]]
        for args in cases:
            with self.subTest(args=args), Folder() as folder:
                result = run_capture([*args, "--quiet"], cwd=folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("capture: "))
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertEqual(os.listdir(folder), [])

    def test_an_output_that_is_a_directory_is_refused_before_the_run(self):
        with Folder() as folder:
            path = os.path.join(folder, "out.mkv")
            os.makedirs(os.path.join(path, "kept"))
            # An hour of show: a run that started would not end within the timeout.
            result = run_capture(["--seconds", "3600", "--output", path, "--quiet"],
                                 timeout=60)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr,
                             f"capture: cannot write {path}: it is a directory\n")
            self.assertEqual(os.listdir(folder), ["out.mkv"])
            self.assertEqual(os.listdir(path), ["kept"])

    def test_a_display_that_goes_away_ends_the_run_and_leaves_nothing(self):
        with Folder() as folder, XServer() as x:
            path = os.path.join(folder, "out.mkv")
            environment = dict(os.environ, DISPLAY=x.name)
            process = subprocess.Popen(
                [CAPTURE, "--seconds", "120", "--output", path, "--quiet"],
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:  # well into the run: the partial file grows
                names = os.listdir(folder)
                if names and os.path.getsize(os.path.join(folder, names[0])) > 100000:
                    break
                time.sleep(0.1)
            x.process.kill()
            x.process.wait()
            out, err = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 1, err)
            self.assertEqual(err, "capture: the display went away\n")
            self.assertEqual(os.listdir(folder), [])

    def test_interrupted_run_leaves_nothing(self):
        for signal_number in STOP_SIGNALS:
            with self.subTest(signal=signal_number.name), Folder() as folder:
                path = os.path.join(folder, "out.mkv")
                process = subprocess.Popen(
                    [CAPTURE, "--seconds", "120", "--output", path],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True, preexec_fn=default_signals)
                # Wait until it is well into the run: the partial file has grown.
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline:
                    names = os.listdir(folder)
                    if names and os.path.getsize(os.path.join(folder, names[0])) > 100000:
                        break
                    time.sleep(0.1)
                self.assertEqual(len(os.listdir(folder)), 1)
                self.assertTrue(os.listdir(folder)[0].startswith("."))
                process.send_signal(signal_number)
                out, err = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 128 + signal_number, err)
                self.assertIn("capture: interrupted", err)
                self.assertTrue(err.endswith(f"capture: interrupted by {signal_number.name}; "
                                             "no output written\n"), err)
                self.assertEqual(os.listdir(folder), [])
                # ffmpeg, its child, has been ended as well.
                self.assertEqual(ffmpeg_writing_into(folder), [])


class OutputNames(unittest.TestCase):
    def test_names_the_folder_cannot_hold_are_refused_before_the_run(self):
        with Folder() as folder:
            longest = os.pathconf(folder, "PC_NAME_MAX")
            path = os.path.join(folder, "n" * (longest - 3) + ".mkv")
            # The work a late refusal would come after: the encoder, here the only one on
            # PATH and one that cannot run (its interpreter does not exist), so that a run
            # that gets as far as handing it a frame fails with another message; and an
            # hour of show, which no machine captures within the timeout. A refusal before
            # the run meets neither, on a fast machine or a busy one: no bound on the time
            # it takes is needed.
            encoder = os.path.join(folder, "bin", "ffmpeg")
            os.makedirs(os.path.dirname(encoder))
            with open(encoder, "w") as script:
                script.write("#!/nonexistent/interpreter\n")
            os.chmod(encoder, 0o755)
            result = run_capture(["--seconds", "3600", "--output", path, "--quiet"],
                                 env={"PATH": os.path.dirname(encoder)}, timeout=60)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr,
                             f"capture: cannot write {path}: File name too long "
                             f"({longest + 1} bytes; a name in {folder} holds at most "
                             f"{longest})\n")
            self.assertEqual(sorted(os.listdir(folder)), ["bin"])

    def test_an_encoder_that_cannot_run_is_named_with_its_reason(self):
        with Folder() as folder:
            encoder = os.path.join(folder, "bin", "ffmpeg")
            os.makedirs(os.path.dirname(encoder))
            with open(encoder, "w") as script:
                script.write("#!/nonexistent/interpreter\n")
            os.chmod(encoder, 0o755)
            path = os.path.join(folder, "out.mkv")
            result = run_capture(["--seconds", "1", "--output", path, "--quiet"],
                                 env={"PATH": os.path.dirname(encoder)}, timeout=60)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr,
                             "capture: cannot run ffmpeg: No such file or directory\n")
            self.assertEqual(sorted(os.listdir(folder)), ["bin"])

    def test_names_as_long_as_the_folder_allows(self):
        with Folder() as folder:
            longest = os.pathconf(folder, "PC_NAME_MAX")
            cases = [("ASCII", "n" * (longest - 4) + ".mkv"),
                     # two-byte characters: the hidden name's stem is cut between them
                     ("UTF-8", "\u00e9" * ((longest - 5) // 2) + "x" + ".mkv")]
            for name, output in cases:
                with self.subTest(name):
                    self.assertLessEqual(len(output.encode()), longest)
                    path = os.path.join(folder, output)
                    result = run_capture(["--seconds", "0.5", "--output", path, "--quiet"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, "")
                    self.assertEqual(os.listdir(folder), [output])
                    self.assertEqual(probe(path), (30, WIDTH, HEIGHT))
                    os.unlink(path)


if __name__ == "__main__":
    unittest.main()
