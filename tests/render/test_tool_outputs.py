"""The tools' output files appear whole or not at all, and their command lines say what is
wrong: render interrupted by each stop signal, render and the asset compilers on a full
file system (/dev/full, and a small tmpfs when run as root), names longer than the folder
takes (refused before any work), render's argument errors and decimal-only numbers, and
the one-line note on a module shorter than its layout; an existing output (and a link's
target) replaced whole, a dangling link's target made as a shell's redirection makes it;
the asset compilers' refusal of what is no source, and their messages cut short and
escaped. After every failure the folder holds nothing the tool wrote."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from introtest.process import full_file_system

RENDER = os.environ.get("RENDER_BINARY", "")
MODC = os.environ.get("MODC_BINARY", "")
BMPC = os.environ.get("BMPC_BINARY", "")
ICON = os.environ.get("ICON_BINARY", "")
SOURCE_DIR = os.environ.get("INTRO_SOURCE_DIR", "")
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
RATE = 48000


def default_signals():
    """The child starts with the stop signals at their defaults, whatever the test runner
    ignores (a tool leaves an ignored signal ignored, as nohup expects)."""
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def run(args, timeout=60):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL, preexec_fn=default_signals)


def one_line(test, result, status, text):
    test.assertEqual(result.returncode, status, result.stderr)
    test.assertEqual(result.stderr.count("\n"), 1, result.stderr)
    test.assertIn(text, result.stderr)


def compilers():
    """(name, command for an output path) of each tool that writes a file from a source."""
    return [
        ("render", lambda out: [RENDER, "30", out]),
        ("modc", lambda out: [MODC, os.path.join(SOURCE_DIR, "assets/src/tolvenmere.score"),
                              out]),
        ("bmpc", lambda out: [BMPC, os.path.join(SOURCE_DIR, "assets/src/images/box.txt"),
                              out]),
        ("icon", lambda out: [ICON, "512", out]),
    ]


class Interrupted(unittest.TestCase):
    def test_each_stop_signal_leaves_nothing(self):
        for number in STOP_SIGNALS:
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as folder:
                wav = os.path.join(folder, "x.wav")
                # --rows makes the render slow enough (seconds for an hour) to be caught.
                process = subprocess.Popen(
                    [RENDER, "--rows", "3600", wav], stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                    preexec_fn=default_signals)
                deadline = time.monotonic() + 30
                partial = []
                while time.monotonic() < deadline and process.poll() is None:
                    partial = os.listdir(folder)
                    if partial and os.path.getsize(os.path.join(folder, partial[0])) > 1 << 20:
                        break
                    time.sleep(0.02)
                self.assertEqual(len(partial), 1, partial)
                self.assertTrue(partial[0].startswith(".x.partial-"), partial)
                process.send_signal(number)
                err = process.communicate(timeout=30)[1]
                self.assertEqual(process.returncode, 128 + number, err)
                self.assertEqual(err, f"render: interrupted by {number.name}; no output written\n")
                self.assertEqual(os.listdir(folder), [])



class CompilerInputs(unittest.TestCase):
    """modc and bmpc read only a regular file no larger than a source can be, and say in
    one line what else they were given, before reading a byte of it."""

    def test_what_is_no_source_is_refused_in_one_line(self):
        limit = 64 << 20
        for name, binary in (("modc", MODC), ("bmpc", BMPC)):
            with tempfile.TemporaryDirectory() as folder:
                fifo = os.path.join(folder, "fifo.txt")
                os.mkfifo(fifo)  # nothing writes it: a read would wait for ever
                sparse = os.path.join(folder, "sparse.txt")
                with open(sparse, "wb") as out:
                    out.truncate(limit + 1)  # one byte too many, no disk taken
                missing = os.path.join(folder, "missing.txt")
                cases = [
                    ("/dev/zero", "/dev/zero", "/dev/zero is not a regular file"),
                    ("a FIFO", fifo, f"{fifo} is not a regular file"),
                    ("a directory", folder, f"{folder} is not a regular file"),
                    ("one byte past the largest", sparse,
                     f"{sparse} is larger than any source can be (at most {limit} bytes)"),
                    ("no such file", missing,
                     f"cannot read {missing}: No such file or directory"),
                ]
                for what, source, message in cases:
                    with self.subTest(tool=name, source=what):
                        out = os.path.join(folder, "out.bin")
                        result = run([binary, source, out], timeout=10)
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertEqual(result.stderr, f"{name}: {message}\n")
                        self.assertEqual(sorted(os.listdir(folder)),
                                         ["fifo.txt", "sparse.txt"])

    def test_messages_cut_long_words_and_escape_unprintable_bytes(self):
        """The word a message echoes comes from the source: at most 64 bytes of it are
        shown, a control or stray byte as \\xNN, and the message stays one short line."""
        word = "w" * 2_000_000
        cases = [
            ("a 2 MB word", word.encode(), "'" + "w" * 63 + "... (2000002 bytes)"),
            ("terminal codes and a control", b"\x1b[31mred\x01", "'\\x1B[31mred\\x01'"),
            ("a stray UTF-8 byte and a C1 control", b"\xff\xc2\x85x", "'\\xFF\\xC2\\x85x'"),
            ("well-formed UTF-8 kept", "grün".encode(), "'grün'"),
            ("a cut at a character boundary", "ü".encode() * 40,
             "'" + "ü" * 31 + "... (82 bytes)"),
        ]
        for name, binary in (("modc", MODC), ("bmpc", BMPC)):
            for what, directive, shown in cases:
                with self.subTest(tool=name, word=what), \
                        tempfile.TemporaryDirectory() as folder:
                    source = os.path.join(folder, "source.txt")
                    with open(source, "wb") as out:
                        out.write(b"# a word no source starts a line with\n" + directive +
                                  b" 1\n")
                    out = os.path.join(folder, "out.bin")
                    result = subprocess.run([binary, source, out], capture_output=True,
                                            timeout=30, stdin=subprocess.DEVNULL)
                    self.assertEqual(result.returncode, 1, result.stderr[:400])
                    err = result.stderr.decode("utf-8")
                    self.assertEqual(err, f"{source}:2: unknown directive {shown}\n")
                    self.assertEqual(os.listdir(folder), ["source.txt"])

    def test_a_line_of_many_short_words_is_cut_as_a_whole(self):
        # A cell echoed whole: a million words of one letter.
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "source.score")
            cell = " ".join(["x"] * 1_000_000)
            with open(source, "w") as out:
                out.write(f"order 0\npattern 0\n00 | {cell} | --- .. ... | --- .. ... | "
                          "--- .. ... \n")
            result = run([MODC, source, os.path.join(folder, "out.mod")])
            self.assertEqual(result.returncode, 1, result.stderr[:400])
            self.assertEqual(result.stderr.count("\n"), 1)
            self.assertLess(len(result.stderr), len(source) + 400, result.stderr[:400])
            self.assertTrue(result.stderr.endswith(" bytes in all)\n"), result.stderr[-100:])
            self.assertEqual(os.listdir(folder), ["source.score"])


class FullFileSystem(unittest.TestCase):
    def test_dev_full_names_the_reason(self):
        for name, command in compilers():
            with self.subTest(name):
                result = run(command("/dev/full"))
                one_line(self, result, 1, f"{name}: cannot write /dev/full: No space left on device")
                self.assertTrue(os.path.exists("/dev/full"))

    def test_a_full_folder_is_left_empty(self):
        with tempfile.TemporaryDirectory() as top, full_file_system(self, top) as full:
            for name, command in compilers():
                with self.subTest(name):
                    out = os.path.join(full, "out.bin")
                    result = run(command(out))
                    one_line(self, result, 1,
                             f"{name}: cannot write {out}: No space left on device")
                    self.assertEqual(os.listdir(full), ["filler"])


class LongNames(unittest.TestCase):
    def test_names_the_folder_cannot_hold_are_refused_before_any_work(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as inputs:
            longest = os.pathconf(folder, "PC_NAME_MAX")
            path_max = os.pathconf(folder, "PC_PATH_MAX")
            deep = folder
            while len(deep) < path_max - 200:
                deep = os.path.join(deep, "d" * 200)
            os.makedirs(deep)
            # The work that a late check would come after: for every tool that reads one, a
            # source that is a FIFO nobody writes (each tool, which takes only a regular
            # file as its source or module, refuses it with another message). A
            # refusal before the work ends long before the timeout on any machine; a late
            # one runs into the FIFO, which fails the case, on a fast machine or a slow one
            # (an hour of render alone takes seconds, which a fast machine may do within it).
            fifo = os.path.join(inputs, "source.txt")
            os.mkfifo(fifo)
            commands = [("render", lambda out: [RENDER, "--module", fifo, "--rows", "3600", out]),
                        ("modc", lambda out: [MODC, fifo, out]),
                        ("bmpc", lambda out: [BMPC, fifo, out]),
                        ("icon", lambda out: [ICON, "512", out])]
            too_long = "n" * (longest - 3) + ".wav"
            cases = [
                ("a name one byte too long", os.path.join(folder, too_long),
                 f"File name too long ({longest + 1} bytes; a name in {folder} holds at most "
                 f"{longest})"),
                # The output's path fits, its partial file's does not.
                ("a path whose partial file is too long",
                 os.path.join(deep, "p" * (path_max - len(deep) - 2 - 4 - 1) + ".wav"),
                 "File name too long (with its partial file's"),
            ]
            for name, path, message in cases:
                for tool, command in commands:
                    with self.subTest(name, tool=tool):
                        result = run(command(path), timeout=5)
                        one_line(self, result, 1, f"{tool}: cannot write {path}: {message}")
                        self.assertEqual(sorted(os.listdir(folder)), ["d" * 200])

    def test_the_longest_name_is_written(self):
        with tempfile.TemporaryDirectory() as folder:
            name = "n" * (os.pathconf(folder, "PC_NAME_MAX") - 4) + ".wav"
            result = run([RENDER, "0.5", os.path.join(folder, name)])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "")
            self.assertEqual(os.listdir(folder), [name])
            self.assertEqual(os.path.getsize(os.path.join(folder, name)), 44 + 4 * RATE // 2)


class Replacing(unittest.TestCase):
    def test_an_existing_output_is_replaced_whole(self):
        expected = 44 + 4 * RATE
        with tempfile.TemporaryDirectory() as folder:
            wav = os.path.join(folder, "x.wav")
            with open(wav, "wb") as out:
                out.write(b"old" * 100000)
            os.chmod(wav, 0o600)
            result = run([RENDER, "1", wav])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.path.getsize(wav), expected)
            self.assertEqual(os.stat(wav).st_mode & 0o777, 0o600)  # its permissions kept
            self.assertEqual(os.listdir(folder), ["x.wav"])

    def test_a_link_keeps_pointing_at_its_new_target(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "target.wav")
            with open(target, "wb") as out:
                out.write(b"old")
            link = os.path.join(folder, "link.wav")
            os.symlink("target.wav", link)
            result = run([RENDER, "1", link])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.islink(link))
            self.assertEqual(os.path.getsize(target), 44 + 4 * RATE)
            self.assertEqual(sorted(os.listdir(folder)), ["link.wav", "target.wav"])

    def test_a_dangling_link_is_written_through_to_its_target(self):
        """As `tool > link` does: the target made where the link points (a relative target
        read from the link's folder, a link to a link followed), the link kept."""
        cases = [
            ("a target beside it", [("out.bin", "target.bin")], "target.bin"),
            ("a target in another folder", [("out.bin", "sub/target.bin")], "sub/target.bin"),
            ("an absolute target", [("out.bin", "{folder}/sub/target.bin")], "sub/target.bin"),
            ("a link to a link", [("out.bin", "sub/next.bin"), ("sub/next.bin", "target.bin")],
             "sub/target.bin"),
        ]
        for name, command in compilers():
            for what, links, target in cases:
                with self.subTest(tool=name, link=what), tempfile.TemporaryDirectory() as folder:
                    os.mkdir(os.path.join(folder, "sub"))
                    for link, points_to in links:
                        os.symlink(points_to.format(folder=folder), os.path.join(folder, link))
                    result = run(command(os.path.join(folder, "out.bin")))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, "")
                    for link, points_to in links:
                        self.assertEqual(os.readlink(os.path.join(folder, link)),
                                         points_to.format(folder=folder))
                    made = os.path.join(folder, target)
                    self.assertTrue(os.path.isfile(made) and not os.path.islink(made))
                    self.assertGreater(os.path.getsize(made), 0)
                    # Nothing else in either folder: no partial file left, no file
                    # in the link's place.
                    everything = sorted(os.path.relpath(os.path.join(top, entry), folder)
                                        for top, folders, files in os.walk(folder)
                                        for entry in folders + files)
                    self.assertEqual(everything,
                                     sorted({"sub", target} | {link for link, _ in links}))

    def test_a_link_that_cannot_be_written_through_is_refused(self):
        cases = [
            ("a target in a missing folder", [("out.bin", "missing/target.bin")],
             "No such file or directory (it links to {folder}/missing/target.bin, in a folder "
             "that does not exist)"),
            ("links in a loop", [("out.bin", "other.bin"), ("other.bin", "out.bin")],
             "Too many levels of symbolic links"),
        ]
        for name, command in compilers():
            for what, links, message in cases:
                with self.subTest(tool=name, link=what), tempfile.TemporaryDirectory() as folder:
                    for link, points_to in links:
                        os.symlink(points_to, os.path.join(folder, link))
                    out = os.path.join(folder, "out.bin")
                    result = run(command(out))
                    one_line(self, result, 1,
                             f"{name}: cannot write {out}: {message.format(folder=folder)}")
                    self.assertEqual(sorted(os.listdir(folder)), sorted(l for l, _ in links))
                    self.assertTrue(all(os.path.islink(os.path.join(folder, l))
                                        for l, _ in links))


class Arguments(unittest.TestCase):
    def test_each_error_names_the_argument_and_the_rule(self):
        rule = "SECONDS must be a number above 0 and at most 3600, not"
        cases = [
            (["-1", "x.wav"], f"render: {rule} -1\n"),
            (["0", "x.wav"], f"render: {rule} 0\n"),
            (["3600.5", "x.wav"], f"render: {rule} 3600.5\n"),
            (["1e999", "x.wav"], f"render: {rule} 1e999\n"),
            (["1e-9", "x.wav"],
             "render: SECONDS must make at least one frame (1/48000 s, rounded), not 1e-9\n"),
            (["0x10", "x.wav"], "render: SECONDS must be a decimal number, not 0x10\n"),
            (["inf", "x.wav"], "render: SECONDS must be a decimal number, not inf\n"),
            ([" 5", "x.wav"], "render: SECONDS must be a decimal number, not  5\n"),
            (["5,0", "x.wav"], "render: SECONDS must be a decimal number, not 5,0\n"),
            (["--module"], "render: --module needs a value: the FILE of the module to play\n"),
            (["1", "x.wav", "y.wav"],
             "render: one argument too many: y.wav (SECONDS and OUTPUT come once)\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as folder:
                result = subprocess.run([RENDER, *args], capture_output=True, text=True,
                                        timeout=30, cwd=folder, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr, message)
                self.assertEqual(os.listdir(folder), [])

    def test_missing_and_unknown_arguments_show_the_usage(self):
        cases = [([], "render: SECONDS and OUTPUT.wav are missing\n"),
                 (["5"], "render: OUTPUT.wav is missing\n"),
                 (["--frobnicate", "1", "x.wav"], "render: unknown option --frobnicate\n")]
        for args, first_line in cases:
            with self.subTest(args=args):
                result = subprocess.run([RENDER, *args], capture_output=True, text=True,
                                        timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(first_line + "usage: render "),
                                result.stderr)

    def test_decimal_forms_are_read(self):
        for text, frames in [("0.5", RATE // 2), (".5", RATE // 2), ("+1", RATE),
                             ("5e-1", RATE // 2), ("2E0", 2 * RATE)]:
            with self.subTest(text), tempfile.TemporaryDirectory() as folder:
                wav = os.path.join(folder, "x.wav")
                result = run([RENDER, text, wav])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.path.getsize(wav), 44 + 4 * frames)


    def test_dash_writes_no_wav(self):
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run([RENDER, "--rows", "1", "-"], capture_output=True,
                                    text=True, timeout=30, cwd=folder,
                                    stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "")
            self.assertTrue(result.stdout.startswith("0 0 "), result.stdout)
            self.assertEqual(os.listdir(folder), [])


class TruncatedModule(unittest.TestCase):
    def test_a_short_image_is_named_and_played_as_far_as_it_goes(self):
        with open(os.path.join(SOURCE_DIR, "assets/tolvenmere.mod"), "rb") as source:
            whole = source.read()
        with tempfile.TemporaryDirectory() as folder:
            cases = [("whole", len(whole), False), ("cut in its patterns", 10000, True),
                     ("cut by one byte", len(whole) - 1, True)]
            for name, size, short in cases:
                with self.subTest(name):
                    module = os.path.join(folder, "m.mod")
                    with open(module, "wb") as out:
                        out.write(whole[:size])
                    wav = os.path.join(folder, "m.wav")
                    result = run([RENDER, "--module", module, "2", wav])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if short:
                        self.assertEqual(
                            result.stderr,
                            f"render: {module} is {size} bytes, shorter than the {len(whole)} "
                            "its layout needs; what is missing plays as empty rows and cut "
                            "samples\n")
                    else:
                        self.assertEqual(result.stderr, "")
                    self.assertEqual(os.path.getsize(wav), 44 + 4 * 2 * RATE)


if __name__ == "__main__":
    unittest.main()
