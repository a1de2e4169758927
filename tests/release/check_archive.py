"""The release zip as a user unpacks it, and the video beside it: exactly the five files
(the two programs, the .nfo, the file_id.diz and the screenshot); the programs for x86-64
and AArch64, stripped; the .nfo plain ASCII of at most 80 columns naming every credit and
greeting of the show's pages; the file_id.diz at most 45 columns and 10 lines; the
screenshot a 640x480 PNG; the video 3840x2160 at 60 frames a second, its colours tagged
BT.709 in limited range, the whole show long, or INTRO_RELEASE_VIDEO_SECONDS long where
that is set (the test command's short span). Of a short span the pictures and the sound
are looked at too: the picture scaled by 4 to 2560x1920, centred on black, and the sound
the offline render's (RENDER_BINARY) from its first frame, at offset 0.

    check_archive.py ZIP VIDEO PAGES_FOLDER
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

ZIP, VIDEO, PAGES = sys.argv[1:4]
PROGRAMS = {"tolvenmere-linux-x86_64": 62, "tolvenmere-linux-aarch64": 183}  # ELF e_machine
EXPECTED = {"tolvenmere.nfo", "file_id.diz", "tolvenmere.png", *PROGRAMS}
failures = []


def check(condition, message):
    print(("ok      " if condition else "FAILED  ") + message, flush=True)
    if not condition:
        failures.append(message)


def text_block(data, name, columns, lines=None):
    check(all(byte in (9, 10) or 32 <= byte < 127 for byte in data),
          f"{name} is plain ASCII (no tabs but printable characters and newlines)")
    rows = data.decode("ascii", "replace").split("\n")
    if rows and rows[-1] == "":
        rows.pop()
    width = max(len(row) for row in rows)
    check(b"\t" not in data and width <= columns, f"{name}: {width} columns, at most {columns}")
    if lines is not None:
        check(len(rows) <= lines, f"{name}: {len(rows)} lines, at most {lines}")
    return "\n".join(rows)


archive = zipfile.ZipFile(ZIP)
names = {info.filename for info in archive.infolist()}
check(names == EXPECTED, f"the zip holds exactly {sorted(EXPECTED)} (it holds {sorted(names)})")
for name, machine in PROGRAMS.items():
    if name not in names:
        continue
    data = archive.read(name)
    info = archive.getinfo(name)
    check(data[:4] == b"\x7fELF" and struct.unpack_from("<H", data, 18)[0] == machine,
          f"{name} is an ELF program for machine {machine}")
    check((info.external_attr >> 16) & 0o111 != 0, f"{name} is executable in the zip")
    # A stripped program has no .symtab section.
    with tempfile.NamedTemporaryFile() as copy:
        copy.write(data)
        copy.flush()
        result = subprocess.run(["readelf", "-S", "-W", copy.name], capture_output=True)
    check(result.returncode == 0 and b".text" in result.stdout and
          b".symtab" not in result.stdout, f"{name} is stripped")

if "tolvenmere.nfo" in names:
    nfo = text_block(archive.read("tolvenmere.nfo"), "tolvenmere.nfo", 80)
    words = set()
    for page in ("page2.txt", "page3.txt"):
        with open(os.path.join(PAGES, page)) as text:
            lines = text.read().splitlines()[1:]   # the heading line is not a name
        for line in lines:
            for part in re.split(r" - |\.{2,}", line):
                if part.strip():
                    words.add(part.strip())
    missing = sorted(word for word in words if word not in nfo)
    check(not missing, f"the .nfo names every credit and greeting of the pages ({missing} missing)")
    for needed in ("Escape", "F11", "x86-64", "AArch64", "X11", "OpenGL", "PulseAudio",
                   "PipeWire", "white background", "2160p.mp4", "2026"):
        check(needed in nfo, f"the .nfo mentions {needed}")
if "file_id.diz" in names:
    text_block(archive.read("file_id.diz"), "file_id.diz", 45, 10)
if "tolvenmere.png" in names:
    png = archive.read("tolvenmere.png")
    size = struct.unpack(">II", png[16:24]) if png[:8] == b"\x89PNG\r\n\x1a\n" else None
    check(size == (640, 480), f"tolvenmere.png is a 640x480 PNG ({size})")

probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,r_frame_rate,codec_name,color_space,"
                        "color_transfer,color_primaries,color_range:format=duration",
                        "-of", "json", VIDEO], capture_output=True, text=True)
info = json.loads(probe.stdout or "{}")
stream = (info.get("streams") or [{}])[0]
name = os.path.basename(VIDEO)
check((stream.get("codec_name"), stream.get("width"), stream.get("height"),
       stream.get("r_frame_rate")) == ("h264", 3840, 2160, "60/1"),
      f"{name}: H.264, 3840x2160 at 60 frames a second ({stream})")
colours = tuple(stream.get(key) for key in ("color_space", "color_primaries", "color_transfer",
                                            "color_range"))
check(colours == ("bt709", "bt709", "bt709", "tv"),
      f"{name}: colours tagged BT.709, limited range ({colours})")
duration = float(info.get("format", {}).get("duration", 0))
span = os.environ.get("INTRO_RELEASE_VIDEO_SECONDS")
if span is None:
    check(122 < duration < 124, f"the video lasts the whole show ({duration:.2f} s)")
    sys.exit(1 if failures else 0)

import numpy  # noqa: E402  (only the short span's checks need it)

span = float(span)
check(span - 0.05 < duration < span + 0.1, f"the video lasts {span} s ({duration:.2f} s)")
# The last frame, the background white by then: 640x480 times 4 from (640, 120), black
# around it. H.264's rounding leaves the white and the black a few levels off.
frame = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-sseof", "-0.5", "-i", VIDEO,
                        "-frames:v", "1", "-vf", "scale=in_color_matrix=bt709:in_range=tv",
                        "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], capture_output=True)
pixels = numpy.frombuffer(frame.stdout, numpy.uint8)
check(len(pixels) == 3840 * 2160 * 3, f"{name}: its last frame decoded ({len(pixels)} bytes)")
if len(pixels) == 3840 * 2160 * 3:
    pixels = pixels.reshape(2160, 3840, 3).astype(int)
    inner = pixels[120 + 8:2040 - 8, 640 + 8:3200 - 8]
    bars = [pixels[:120 - 2], pixels[2040 + 2:], pixels[:, :640 - 2], pixels[:, 3200 + 2:]]
    check(inner.min() >= 245, f"{name}: the picture, 2560x1920 from (640, 120), white at its "
          f"end (darkest level {inner.min()})")
    check(max(bar.max() for bar in bars) <= 10, f"{name}: black bars around it (brightest "
          f"level {max(bar.max() for bar in bars)})")

# The sound against the render: AAC is not exact, so by correlation, which must peak at
# offset 0 and leave only the coder's noise.
decoded = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", VIDEO, "-vn", "-f", "s16le",
                          "-ac", "2", "-ar", "48000", "-"], capture_output=True).stdout
heard = numpy.frombuffer(decoded[:len(decoded) // 4 * 4], "<i2").reshape(-1, 2).astype(float)
with tempfile.TemporaryDirectory() as folder:
    wav = os.path.join(folder, "render.wav")
    subprocess.run([os.environ["RENDER_BINARY"], f"{span:.3f}", wav], check=True,
                   capture_output=True)
    with open(wav, "rb") as out:
        rendered = numpy.frombuffer(out.read()[44:], "<i2").reshape(-1, 2).astype(float)
length = min(len(heard), len(rendered)) - 4096
lags = range(-2048, 2049)
a, b = heard[2048:length, 0], rendered[2048:length, 0]
scores = [numpy.dot(heard[2048 + lag:length + lag, 0], b) for lag in lags]
best = list(lags)[int(numpy.argmax(scores))]
check(best == 0, f"{name}: the sound at offset 0 against the render (best lag {best} frames)")
noise = numpy.sqrt(numpy.mean((a - b) ** 2)) / max(numpy.sqrt(numpy.mean(b ** 2)), 1.0)
check(noise < 0.1, f"{name}: the sound is the render's (difference {noise:.4f} of its level)")
sys.exit(1 if failures else 0)
